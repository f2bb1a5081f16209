// Recording and reports: the Record button keeps what the user does as a
// scenario (the server records it, at the update each command is applied),
// Stop offers it for download, and Save report downloads a zip of what
// someone else needs to run exactly what was seen.
import { $ } from './state.js';
import { api, setStatus } from './api.js';

// As the server last said it (every frame says it): the page never keeps
// its own idea, which a reload, another page or a restarted server would
// leave wrong.
const recording = { on: false, from: 0, boot: null };

function offerDownload(link, blob, name) {
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.textContent = `Download ${name}`;
  link.hidden = false;
}

function stamp() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
}

function showRecording(on, text) {
  recording.on = on;
  const button = $('record');
  button.textContent = on ? 'Stop' : 'Record';
  button.setAttribute('aria-pressed', String(on));
  button.classList.toggle('recording', on);
  $('record-status').textContent = text;
}

// Each frame's word on the recording (null: this server keeps no recorder).
export function followRecording(r, boot) {
  if (!r) return;
  const restarted = recording.boot !== null && boot !== recording.boot;
  recording.boot = boot;
  if (r.on && (!recording.on || r.from_update !== recording.from)) {
    recording.from = r.from_update;
    showRecording(true, `recording from update ${r.from_update}`);
  } else if (!r.on && recording.on) {
    showRecording(false, restarted ? 'the emulator restarted: the recording in progress was lost'
      : 'the recording was stopped elsewhere (another page?)');
  }
}

$('record').addEventListener('click', async () => {
  const button = $('record');
  button.disabled = true;
  try {
    if (!recording.on) {
      const r = await api('POST', '/api/record', { on: true });
      $('record-download').hidden = true;
      recording.from = r.update;
      showRecording(true, `recording from update ${r.update}`);
    } else {
      const r = await api('POST', '/api/record', { on: false });
      // The lines after the session's history: what was done while recording.
      const all = r.scenario.split('\n');
      const mark = all.findIndex((l) => l.startsWith('# ---- the recording starts here'));
      const lines = all.slice(mark + 1).filter((l) => l && !l.startsWith('#') && !l.startsWith('expect ')).length;
      showRecording(false, `${lines} ${lines === 1 ? "line" : "lines"} recorded`);
      offerDownload($('record-download'), new Blob([r.scenario], { type: 'text/plain' }), `recording-${stamp()}.scenario`);
    }
  } catch (e) {
    // Nothing to stop (the server restarted, say): the button shows the
    // server's state, and no empty file is offered.
    if (e.status === 409) showRecording(false, e.message);
    else setStatus(e.message, true);
  } finally {
    button.disabled = false;
  }
});

$('save-report').addEventListener('click', async () => {
  const button = $('save-report');
  button.disabled = true;
  try {
    const r = await fetch('/api/report');
    if (!r.ok) {
      let message = `${r.status} ${r.statusText}`;
      try { message = (await r.json()).error || message; } catch (_) { /* not JSON */ }
      throw new Error(message);
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(await r.blob());
    link.download = `talvor-report-${stamp()}.zip`;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  } catch (e) {
    setStatus(`report: ${e.message}`, true);
  } finally {
    button.disabled = false;
  }
});
