// What the module sent: the log of events and sounds, and the sounds played.
import { state, view } from './state.js';

const LOG_LIMIT = 300;

export function appendLog(entries, live) {
  for (const entry of entries) {
    const li = document.createElement('li');
    if (entry.kind === 'sound') {
      li.className = entry.found ? 'sound' : 'sound missing';
      li.textContent = `#${entry.update} sound ${entry.name}${entry.found ? '' : ' (no such file)'}`;
      if (live && entry.found) play(entry.name);
    } else {
      li.className = 'event';
      li.textContent = `#${entry.update} ${entry.name || 'event'} ${entry.event}` + (entry.value ? ` value ${entry.value}` : '');
    }
    view.log.prepend(li);
  }
  while (view.log.children.length > LOG_LIMIT) view.log.lastElementChild.remove();
}

// One <audio> per file; a new start restarts it, as a new call of the
// host's player does.
function play(name) {
  let audio = state.sounds.get(name);
  if (!audio) {
    audio = document.createElement('audio');
    audio.preload = 'auto';
    audio.src = `/api/sound?name=${encodeURIComponent(name)}`;
    audio.dataset.name = name;
    audio.dataset.plays = '0';
    view.sounds.append(audio);
    state.sounds.set(name, audio);
  }
  audio.dataset.plays = String(Number(audio.dataset.plays) + 1);
  state.soundsPlayed.push(name);
  audio.currentTime = 0;
  const started = audio.play();
  if (started) started.catch(() => { /* the browser wants a gesture first */ });
}
