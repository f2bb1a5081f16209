// Frames: the long poll for what changed, applied to the page; a restarted
// emulator, a rebuilt module or a panel file read again starts the page
// afresh, keeping what the person chose where it still applies.
import { $, polling, state } from './state.js';
import { api, setStatus } from './api.js';
import { buildPanel, paintWindow } from './layout.js';
import { measureClick } from './mouse.js';
import { showValues } from './side.js';
import { appendLog } from './log.js';
import { showElements } from './inspector.js';
import { followRecording } from './record.js';

// ---- a rebuilt module ---------------------------------------------------------

// How many times the server took up a rebuilt module, as last seen (null
// before the first frame): a change means new mouse areas, so the panel is
// laid out again.
let moduleReloads = null;

// The notice says when the module was last reloaded, or why the latest
// build did not load (the previous module then runs on).
function showModule(m) {
  const notice = $('module-notice');
  if (!m) { notice.hidden = true; return; }
  moduleReloads = m.reloads;
  let text = m.reloaded_at ? `module reloaded, ${m.reloaded_at}` : '';
  if (m.error) text = `rebuilt module not loaded, ${m.failed_at}: ${m.error} (the previous one runs on)`;
  notice.textContent = text;
  notice.title = m.watching ? `following ${m.watching}` : '';
  notice.classList.toggle('error', !!m.error);
  notice.hidden = !text;
}

// The module's crash or hang, said over its last picture, greyed, until a
// rebuilt module runs.
function showFault(fault) {
  const box = $('module-fault');
  box.textContent = fault ? `${fault}. The last picture stays; rebuild the module to carry on (the recording keeps everything up to here).` : '';
  box.hidden = !fault;
  $('panel').classList.toggle('faulted', !!fault);
}

// ---- the panel file read again ---------------------------------------------

// How many times the server read the panel file again, as last seen (null
// before the first frame): a change means a new layout.
let panelReloads = null;

// The notice says when the panel file was last read again, or why the
// latest save did not read (the previous layout then runs on).
function showPanelFile(p) {
  const notice = $('panel-notice');
  if (!p) { notice.hidden = true; return; }
  panelReloads = p.reloads;
  state.panelReloads = p.reloads;
  let text = p.reloaded_at ? `panel reloaded, ${p.reloaded_at}` : '';
  if (p.error) text = `panel file not reloaded, ${p.failed_at}: ${p.error} (the previous layout runs on)`;
  notice.textContent = text;
  notice.title = p.watching ? `following ${p.path}` : p.path;
  notice.classList.toggle('error', !!p.error);
  notice.hidden = !text;
}

// What the person chose, kept through a new layout: the windows open or
// closed (by name, where the file's visible= stayed as it was) and the gauge
// inspected (by its file line and name, else by a name the panel has once).
function keepView() {
  const p = state.panel;
  const windows = new Map((p.windows || []).map((w) =>
    [w.name, { open: !!state.windowEls[w.index] && !state.windowEls[w.index].hidden, visible: w.visible }]));
  const g = p.gauges[state.inspect];
  return { windows, line: g ? g.line : 0, name: g ? g.name : '' };
}

function takeView(kept, panel) {
  state.openWindows = new Map();
  for (const w of panel.windows || []) {
    const was = kept.windows.get(w.name);
    if (was && was.visible === w.visible) state.openWindows.set(w.name, was.open);
  }
  let i = panel.gauges.findIndex((g) => g.line === kept.line && g.name === kept.name);
  const named = panel.gauges.filter((g) => g.name === kept.name);
  if (i < 0 && named.length === 1) i = panel.gauges.indexOf(named[0]);
  state.inspect = Math.max(0, i);
}

// ---- frames -----------------------------------------------------------------

// What a recording on cannot replay or has lost, the moment the server says so.
function showRecordWarnings(r) {
  const el = $('record-warnings');
  const warnings = r && r.on ? r.warnings || [] : [];
  const text = warnings.map((w) => `warning: ${w}`).join('\n');
  if (el.textContent !== text) el.textContent = text;
  el.hidden = warnings.length === 0;
}

function applyFrame(f, received) {
  const first = state.frames === 0;
  state.frames += 1;
  state.version = f.version;
  state.paused = f.paused;
  for (const g of f.gauges) {
    const slot = state.gauges[g.index];
    if (!slot) continue;
    slot.version = g.version;
    slot.el.dataset.version = g.version;
    const img = slot.img;
    img.src = `data:image/png;base64,${g.png}`;
    // Enlarged without a picture of its own: the panel's, as large.
    if (state.zoomed === g.index && !state.zoomScale) slot.zoomImg.src = img.src;
    if (!first) {
      const shown = { gauge: g.index, version: g.version, received, t: 0 };
      img.decode().then(() => {
        shown.t = performance.now();
        state.decoded.push(shown);
        if (state.decoded.length > 64) state.decoded.shift();
        measureClick();
      }).catch(() => {});
    }
  }
  state.pictureScale = f.scale;
  const zoomSlot = f.zoom && f.zoom.index === state.zoomed ? state.gauges[f.zoom.index] : null;
  if (zoomSlot) zoomSlot.zoomImg.src = `data:image/png;base64,${f.zoom.png}`;
  showValues(f.values, f.failures, f.model);
  appendLog(f.log, !first);
  // Only the elements of the gauge inspected now, not of one asked for before.
  if (f.elements && f.inspect === state.inspect) showElements(f.elements);
  $('pause').setAttribute('aria-pressed', String(f.paused));
  $('pause').textContent = f.paused ? 'Run' : 'Pause';
  $('step').disabled = !f.paused;
  if (document.activeElement !== $('night')) $('night').checked = f.night;
  if (state.night !== f.night) {
    state.night = f.night;
    (state.panel.windows || []).forEach((w) => state.windowEls[w.index] && paintWindow(state.windowEls[w.index], w, f.night));
  }
  setStatus(`update ${f.update}${f.paused ? ' (paused)' : ''} · ${f.rate.toFixed(1)}/s`);
  showModule(f.module);
  showFault(f.module_fault);
  showPanelFile(f.panel_file);
  followRecording(f.recording, f.boot);
  showRecordWarnings(f.recording);
}

export async function start() {
  const kept = state.panel ? keepView() : null;
  for (;;) {
    try {
      const panel = await api('GET', '/api/panel');
      state.boot = panel.boot;
      state.version = 0;
      state.frames = 0;
      if (kept) takeView(kept, panel);
      buildPanel(panel);
      break;
    } catch (e) {
      setStatus(`cannot reach the emulator: ${e.message}`, true);
      await new Promise((r) => setTimeout(r, 1000));
    }
  }
  for (;;) {
    let query = `since=${state.version}&inspect=${state.inspect}&scale=${state.scale}`;
    if (polling.now) query += '&wait=0';
    if (polling.allPictures) query += '&pictures=all';
    if (state.zoomed >= 0 && state.zoomScale) query += `&zoom=${state.zoomed}&zoom_scale=${state.zoomScale}`;
    polling.now = false;
    polling.allPictures = false;
    polling.controller = new AbortController();
    try {
      const f = await api('GET', `/api/frame?${query}`, undefined, polling.controller.signal);
      if (!f) continue;  // cut short
      if (f.boot !== state.boot) { start(); return; }  // the emulator restarted
      if (f.module && moduleReloads !== null && f.module.reloads !== moduleReloads) {
        showModule(f.module);
        start();  // a rebuilt module: its mouse areas may have moved
        return;
      }
      if (f.panel_file && panelReloads !== null && f.panel_file.reloads !== panelReloads) {
        showPanelFile(f.panel_file);
        start();  // a new layout
        return;
      }
      applyFrame(f, performance.now());
    } catch (e) {
      if (e.name === 'AbortError') continue;  // asked again at once, with what changed
      // A gauge the page names is not on the panel: the panel file was read
      // again before the page heard of it.
      if (e.status === 404) { start(); return; }
      setStatus(`lost the emulator: ${e.message}`, true);
      await new Promise((r) => setTimeout(r, 1000));
    } finally {
      polling.controller = null;
    }
  }
}
