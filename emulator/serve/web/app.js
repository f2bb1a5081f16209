// The previewer page: draws the panel the emulator streams, sends it the
// mouse, and shows what a host shows of the module (tooltips, help texts,
// cursors, sounds, elements, mouse areas, failures).
'use strict';

const CURSORS = { '-1': '', 1: 'n-resize', 2: 's-resize', 5: 'pointer' };
const KIND_NAMES = ['static', 'icon', 'needle', 'string', 'slider'];
const AREA_TYPES = { 1: 'parent', 2: 'child', 4: 'tooltip' };
const REST_MS = 400;
const LOG_LIMIT = 300;

const $ = (id) => document.getElementById(id);
const view = {
  panelDiv: $('panel'), wrap: $('panel-wrap'), tooltip: $('tooltip'), status: $('status'),
  controls: $('controls'), failures: $('failures'), log: $('log'), sounds: $('sounds'),
  inspectSelect: $('inspect-gauge'), zoom: $('zoom'), zoomStage: $('zoom-stage'),
};

// Everything the page knows; exposed as window.talvor for tests and benchmarks.
const state = {
  boot: null,          // the server's run id: a change means it restarted
  panel: null,         // /api/panel
  version: 0,          // the newest frame version applied
  gauges: [],          // per instance: {el, img, version}
  inspect: 0,
  scale: 1,            // the scale this page asks its pictures at
  zoomed: -1,          // the gauge shown enlarged, -1 for none
  zoomScale: 0,        // ... and the scale of its picture
  paused: false,
  frames: 0,
  latencies: [],       // click-to-pixels, ms: button down to the changed gauge decoded
  arrivals: [],        // the same clicks: button down to the frame with that picture received
  pendingClick: null,  // {gauge, t0, after}: `after` the frame version the press went into
  decoded: [],         // recent pictures shown: {gauge, version, t}
  sounds: new Map(),   // name -> <audio>
  soundsPlayed: [],    // names, in order, as the page started them
  lastError: '',
};
window.talvor = state;

async function api(method, path, body, signal) {
  const init = { method, headers: {}, signal };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const r = await fetch(path, init);
  let json = null;
  try { json = await r.json(); } catch (_) { /* not JSON */ }
  if (!r.ok) {
    const message = (json && json.error) || `${r.status} ${r.statusText}`;
    state.lastError = message;
    throw Object.assign(new Error(message), { status: r.status });
  }
  return json;
}

function setStatus(text, error) {
  view.status.textContent = text;
  view.status.classList.toggle('error', !!error);
}

// ---- panel layout -----------------------------------------------------------

// A frame request that must be answered at once rather than wait for the
// next update: the inspected gauge or the picture size changed.
let poll = null;       // AbortController of the frame request in flight
let pollNow = false;   // the next frame request does not wait
let allPictures = false;  // ... and asks for every picture
let scaleTimer = 0;

function askAgain(pictures) {
  pollNow = true;
  if (pictures) allPictures = true;
  if (poll) poll.abort();
}

function placeBox(el, x, y, w, h, s) {
  el.style.left = `${x * s}px`;
  el.style.top = `${y * s}px`;
  el.style.width = `${w * s}px`;
  el.style.height = `${h * s}px`;
}

function placeGauges() {
  const panel = state.panel;
  const width = Math.max(50, view.panelDiv.clientWidth);
  const s = width / panel.width;
  const height = Math.round(panel.height * s);
  view.panelDiv.style.height = `${height}px`;
  panel.gauges.forEach((g, i) => placeBox(state.gauges[i].el, g.x, g.y, g.w, g.h, s));
  (panel.placeholders || []).forEach((p, i) => placeBox(state.placeholders[i], p.x, p.y, p.w, p.h, s));
  // The other windows over the main panel, which stands for the screen:
  // at their window_pos, else at the anchor their position names.
  for (const w of panel.windows || []) {
    const el = state.windowEls[w.index];
    if (!el || el === view.panelDiv) continue;
    let ww = w.width * s, wh = w.height * s;
    if (w.window_size) [ww, wh] = [w.window_size[0] * width, w.window_size[1] * height];
    let x, y;
    if (w.window_pos) {
      [x, y] = [w.window_pos[0] * width, w.window_pos[1] * height];
    } else {
      const col = w.position % 3, row = Math.floor(w.position / 3);
      x = col === 0 ? 0 : col === 1 ? (width - ww) / 2 : width - ww;
      y = row === 0 ? 0 : row === 1 ? (height - wh) / 2 : height - wh;
    }
    Object.assign(el.style, { left: `${x}px`, top: `${y}px`, width: `${w.width * s}px`, height: `${w.height * s}px`,
      transform: `scale(${ww / (w.width * s)}, ${wh / (w.height * s)})` });
  }
  return s;
}

// The gauge shown enlarged: at least its face's own size, as large as the
// panel's area allows up to twice that. Its picture is drawn at the face's
// own size, which holds every pixel of its artwork: one drawn larger holds
// nothing more, and a moving needle in it would cost the server more than an
// update's time. Returns that picture's scale, 0 where the panel's pictures
// are as large.
function placeZoom(panelScale) {
  if (state.zoomed < 0) return 0;
  const g = state.panel.gauges[state.zoomed];
  const room = view.wrap.getBoundingClientRect();
  const fit = Math.min((room.width - 48) / g.face_w, (Math.max(window.innerHeight, 300) - 120) / g.face_h);
  const k = Math.max(1, Math.min(2, fit));
  const el = state.gauges[state.zoomed].zoomEl;
  el.style.width = `${g.face_w * k}px`;
  el.style.height = `${g.face_h * k}px`;
  const own = Math.max(0.25, Math.min(4, Math.round((4 * g.face_w) / g.w) / 4));
  return own > panelScale ? own : 0;
}

// Pictures as sharp as the screen shows them, in quarter steps.
const pictureScale = (s) => Math.min(4, Math.max(0.25, Math.round(s * (window.devicePixelRatio || 1) * 4) / 4));

// Places the gauges (and the enlarged one) for the room the page has, and
// asks for pictures at the new sizes: at once when `now`, else once a resize
// by dragging settles.
function layout(now) {
  const panel = state.panel;
  if (!panel) return;
  const want = pictureScale(placeGauges());
  const zoomWant = placeZoom(want);
  clearTimeout(scaleTimer);
  const apply = () => {
    state.scale = want;
    state.zoomScale = zoomWant;
  };
  if (state.frames === 0) {
    apply();  // the first frame request carries them
  } else if (now === true) {
    apply();
    askAgain(true);
  } else if (want !== state.scale || zoomWant !== state.zoomScale) {
    scaleTimer = setTimeout(() => {
      apply();
      askAgain(true);
    }, 150);
  }
}

function gaugeElement(g, i) {
  const el = document.createElement('div');
  el.className = 'gauge';
  el.dataset.gauge = g.name;
  el.dataset.index = i;
  const img = document.createElement('img');
  img.alt = g.name;
  el.append(img);
  for (const a of g.areas) {
    if (!AREA_TYPES[a.type]) continue;
    const box = document.createElement('div');
    box.className = `area ${AREA_TYPES[a.type]}`;
    const [x, y, w, h] = a.box;
    Object.assign(box.style, {
      left: `${(100 * x) / g.face_w}%`, top: `${(100 * y) / g.face_h}%`,
      width: `${(100 * w) / g.face_w}%`, height: `${(100 * h) / g.face_h}%`,
    });
    el.append(box);
  }
  attachMouse(el, i);
  return { el, img };
}

// A window's background: its colour, its bitmap (by night its night one) stretched over it.
function paintWindow(el, w, night) {
  el.style.backgroundColor = w.background;
  const picture = night && w.night_picture ? 1 : 0;
  el.style.backgroundImage = w.picture ? `url(/api/window-picture?window=${w.index}&night=${picture})` : '';
  el.style.backgroundSize = '100% 100%';
}

// The panel's windows and canvases, each opened and closed over the main
// panel as the simulator's window toggles do; those marked visible open.
function buildWindows(panel) {
  const list = $('windows');
  list.replaceChildren();
  state.windowEls = (panel.windows || []).map((w) => {
    if (w.index === panel.main) {
      paintWindow(view.panelDiv, w, false);
      return view.panelDiv;
    }
    const el = document.createElement('div');
    el.className = 'window';
    el.dataset.window = w.name;
    el.hidden = !(w.visible && w.created && !w.canvas);
    paintWindow(el, w, false);
    view.panelDiv.append(el);
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = !el.hidden;
    box.dataset.window = w.name;
    box.addEventListener('change', () => { el.hidden = !box.checked; layout(); });
    label.append(box, ` ${w.title || w.name}${w.title ? ` (${w.name})` : ''}${w.created ? '' : ' - never created'}`);
    list.append(label);
    return el;
  });
  $('windows-head').hidden = list.childElementCount === 0;
}

function buildPanel(panel) {
  closeZoom();
  state.panel = panel;
  view.panelDiv.replaceChildren();
  view.zoomStage.replaceChildren();
  view.panelDiv.style.background = panel.background;
  view.zoomStage.style.background = panel.background;
  buildWindows(panel);
  state.placeholders = (panel.placeholders || []).map((p) => {
    const el = document.createElement('div');
    el.className = 'placeholder';
    el.textContent = `${p.module}!${p.name}`;
    el.title = `${p.module}!${p.name} (line ${p.line}): ${p.why}`;
    (state.windowEls[p.window] || view.panelDiv).append(el);
    return el;
  });
  state.gauges = panel.gauges.map((g, i) => {
    const { el, img } = gaugeElement(g, i);
    (state.windowEls[g.window] || view.panelDiv).append(el);
    const zoom = gaugeElement(g, i);
    zoom.el.classList.add('zoomed');
    return { el, img, zoomEl: zoom.el, zoomImg: zoom.img, version: 0 };
  });
  buildControls(panel);
  showSoundFiles(panel);
  buildInspector(panel);
  layout();
}

// ---- enlarged gauge ---------------------------------------------------------

function openZoom(i) {
  if (state.zoomed === i) return;
  closeZoom();
  state.zoomed = i;
  const slot = state.gauges[i];
  if (slot.img.src) slot.zoomImg.src = slot.img.src;
  view.zoomStage.append(slot.zoomEl);
  $('zoom-title').textContent = state.panel.gauges[i].name;
  view.zoom.hidden = false;
  layout(true);
}

function closeZoom() {
  if (state.zoomed < 0) return;
  state.zoomed = -1;
  view.zoomStage.replaceChildren();
  view.zoom.hidden = true;
  layout();
}

// The module's sound files the page cannot play (missing, or not audio a
// browser reads), named in the side panel; the previewer leaves them as they are.
function showSoundFiles(panel) {
  let list = document.getElementById('sound-files');
  if (!list) {
    list = document.createElement('ul');
    list.id = 'sound-files';
    list.className = 'status error';
    $('failures').after(list);
  }
  list.replaceChildren(...(panel.sound_files || []).filter((f) => !f.playable).map((f) => {
    const item = document.createElement('li');
    item.textContent = `${f.path} ${f.problem}: the page plays nothing for it`;
    return item;
  }));
  list.hidden = list.children.length === 0;
}

// ---- mouse ------------------------------------------------------------------

// Face pixels of the gauge under a pointer event; may lie outside the face
// while a drag goes on.
function facePoint(e, i, el) {
  const g = state.panel.gauges[i];
  const r = el.getBoundingClientRect();
  return {
    x: Math.floor(((e.clientX - r.left) * g.face_w) / r.width),
    y: Math.floor(((e.clientY - r.top) * g.face_h) / r.height),
  };
}

function inBox(p, [x, y, w, h]) { return x <= p.x && p.x < x + w && y <= p.y && p.y < y + h; }

// The area the host would pick for a point: the first child holding it.
function childAt(i, p) {
  return state.panel.gauges[i].areas.find((a) => a.type === 2 && inBox(p, a.box)) || null;
}

function cursorAt(i, p) {
  const a = childAt(i, p);
  return a ? a.cursor : -1;
}

// Mouse messages go out one at a time, in order; a run of moves collapses
// into the latest.
const mouseQueue = [];
let mouseBusy = false;

function sendMouse(msg) {
  const last = mouseQueue[mouseQueue.length - 1];
  if (msg.action === 'move' && last && last.action === 'move' && last.gauge === msg.gauge) {
    mouseQueue[mouseQueue.length - 1] = msg;
  } else {
    mouseQueue.push(msg);
  }
  if (!mouseBusy) pumpMouse();
}

async function pumpMouse() {
  mouseBusy = true;
  while (mouseQueue.length) {
    const msg = mouseQueue.shift();
    const click = msg.action === 'down' ? state.pendingClick : null;
    try {
      const reply = await api('POST', '/api/mouse', msg);
      if (click && click === state.pendingClick) {
        click.after = reply.version;
        measureClick();
      }
    } catch (e) { setStatus(e.message, true); }
  }
  mouseBusy = false;
}

// Click-to-pixels: from the button going down to the first picture of that
// gauge drawn after the press, decoded and on screen.
function measureClick() {
  const click = state.pendingClick;
  if (!click || click.after === null) return;
  const shown = state.decoded.find((d) => d.gauge === click.gauge && d.version > click.after);
  if (!shown) return;
  state.pendingClick = null;
  state.latencies.push(shown.t - click.t0);
  state.arrivals.push(shown.received - click.t0);
}

let rest = null;  // {timer, gauge, point, clientX, clientY}

function hideTooltip() {
  if (rest) clearTimeout(rest.timer);
  rest = null;
  view.tooltip.hidden = true;
}

function attachMouse(el, i) {
  let down = null;  // pointerId while this gauge holds the button

  el.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || down !== null) return;
    const p = facePoint(e, i, el);
    const g = state.panel.gauges[i];
    if (p.x < 0 || p.y < 0 || p.x >= g.face_w || p.y >= g.face_h) return;
    e.preventDefault();
    hideTooltip();
    el.setPointerCapture(e.pointerId);
    down = e.pointerId;
    state.pendingClick = { gauge: i, t0: performance.now(), after: null };
    sendMouse({ gauge: i, action: 'down', x: p.x, y: p.y });
  });

  el.addEventListener('pointermove', (e) => {
    const p = facePoint(e, i, el);
    if (down !== null) {
      if (e.pointerId === down) sendMouse({ gauge: i, action: 'move', x: p.x, y: p.y });
      return;
    }
    el.style.cursor = CURSORS[cursorAt(i, p)] || '';
    if (rest && rest.gauge === i && Math.abs(rest.clientX - e.clientX) < 3 && Math.abs(rest.clientY - e.clientY) < 3) return;
    hideTooltip();
    rest = { gauge: i, point: p, clientX: e.clientX, clientY: e.clientY };
    rest.timer = setTimeout(() => showTooltip(rest), REST_MS);
  });

  const release = (e) => {
    if (down === null || e.pointerId !== down) return;
    down = null;
    const p = facePoint(e, i, el);
    sendMouse({ gauge: i, action: 'up', x: p.x, y: p.y });
  };
  el.addEventListener('pointerup', release);
  el.addEventListener('pointercancel', release);
  el.addEventListener('lostpointercapture', release);
  el.addEventListener('pointerleave', () => { if (down === null) hideTooltip(); });
  // A double click where the gauge takes no clicks enlarges it (or, enlarged,
  // puts it back); on its buttons and knobs it stays two clicks.
  el.addEventListener('dblclick', (e) => {
    if (childAt(i, facePoint(e, i, el))) return;
    if (state.zoomed === i) closeZoom();
    else openZoom(i);
  });
}

async function showTooltip(at) {
  if (!at || rest !== at) return;
  const { x, y } = at.point;
  let reply;
  try {
    reply = await api('GET', `/api/tooltip?gauge=${at.gauge}&x=${x}&y=${y}`);
  } catch (_) { return; }
  if (rest !== at || !reply.text) return;
  const wrapBox = view.wrap.getBoundingClientRect();
  view.tooltip.textContent = reply.text;
  view.tooltip.style.left = `${at.clientX - wrapBox.left + 12}px`;
  view.tooltip.style.top = `${at.clientY - wrapBox.top + 16}px`;
  view.tooltip.hidden = false;
}

// ---- side panel -------------------------------------------------------------

const controlInputs = new Map();  // key -> input element
const fieldMessages = new Map();  // key -> {el, kind: 'error' | 'notice', timer}
const modelNotes = new Map();  // key -> element saying what the model does with the field

// A message under a field: an error (the field is outlined until it holds
// the server's value again) or a notice that goes after a while.
function fieldMessage(key, text, kind) {
  const m = fieldMessages.get(key);
  if (!m) return;
  clearTimeout(m.timer);
  m.kind = text ? kind : null;
  m.el.textContent = text || '';
  m.el.className = `field-message ${kind || ''}`;
  m.el.hidden = !text;
  controlInputs.get(key).classList.toggle('invalid', !!text && kind === 'error');
  if (text && kind === 'notice') m.timer = setTimeout(() => fieldMessage(key, ''), 8000);
}

// What a value typed into a field the model drives will become.
function overrideNotice(key, value) {
  const m = state.model;
  if (!m) return '';
  if (key === 'airspeed-kt' && Math.abs(value - m.airspeed_target_kt) >= 1) {
    return m.engine_failed
      ? `The engine has failed: the airspeed falls from ${value} kt.`
      : `The model takes it back to ${Math.round(m.airspeed_target_kt)} kt, where the throttle holds it: set the throttle instead.`;
  }
  if (key === 'vertical-speed-fpm' && m.vertical_speed_source !== 'manual') {
    const hold = m.vertical_speed_source === 'altitude-hold' ? 'ALT hold' : 'VS hold';
    return `${hold} is on and flies the aircraft: ${value} ft/min is flown once it is off.`;
  }
  if (key === 'altitude-ft' && value < m.field_elevation_ft) {
    return `The field is at ${m.field_elevation_ft} ft: the model puts the aircraft there.`;
  }
  return '';
}

// What the model does with each field it drives, as of the latest frame.
function modelText(key, m, values) {
  const holdVs = m.vertical_speed_source === 'altitude-hold' ? 'ALT hold keeps it at 0'
    : m.vertical_speed_source === 'vs-hold' ? `VS hold flies the VS reference, ${Math.round(m.vs_reference_fpm)} ft/min` : '';
  switch (key) {
    case 'airspeed-kt':
      return m.engine_failed ? 'Model: the engine has failed; it falls as with the throttle closed.'
        : `Model: follows the throttle, toward ${Math.round(m.airspeed_target_kt)} kt.`;
    case 'vertical-speed-fpm':
      return holdVs ? `Model: ${holdVs}.` : 'Flown as typed (no ALT or VS hold).';
    case 'altitude-ft':
      return `Model: climbs and descends with the vertical speed, never below the field (${m.field_elevation_ft} ft).`;
    case 'ground-speed-kt':
      return 'Model: the airspeed plus a wind; typing sets the wind.';
    case 'on-ground':
      return values && values['on-ground'] ? `Model: on the field (${m.field_elevation_ft} ft).` : 'Model: set while at the field.';
    default:
      return '';
  }
}

function buildControls(panel) {
  view.controls.replaceChildren();
  controlInputs.clear();
  fieldMessages.clear();
  modelNotes.clear();
  for (const c of panel.controls) {
    const label = document.createElement('label');
    label.textContent = c.unit ? `${c.label} (${c.unit})` : c.label;
    let input;
    if (c.kind === 'toggle') {
      input = document.createElement('input');
      input.type = 'checkbox';
    } else if (c.kind === 'select') {
      input = document.createElement('select');
      for (const [value, text] of c.options) {
        const o = document.createElement('option');
        o.value = value;
        o.textContent = text;
        input.append(o);
      }
    } else if (c.kind === 'output') {
      input = document.createElement('output');
    } else {
      input = document.createElement('input');
      input.type = c.kind === 'time' ? 'text' : 'number';
      if (c.kind === 'time') input.placeholder = 'HH:MM:SS';
      if (c.step !== undefined) input.step = c.step;
      if (c.min !== undefined) input.min = c.min;
      if (c.max !== undefined) input.max = c.max;
    }
    input.id = `control-${c.key}`;
    input.name = c.key;
    label.htmlFor = input.id;
    const message = document.createElement('div');
    message.id = `message-${c.key}`;
    message.className = 'field-message';
    message.hidden = true;
    message.setAttribute('role', 'status');
    input.setAttribute('aria-describedby', message.id);
    if (c.kind !== 'output') {
      input.addEventListener('change', () => {
        let value;
        if (c.kind === 'toggle') value = input.checked;
        else if (c.kind === 'time') value = input.value.trim();
        else if (c.kind === 'select') value = Number(input.value);
        else {
          // An empty field, or one the browser cannot read as a number
          // ("e", "1e"), is not sent: it would arrive as 0.
          const text = input.value.trim();
          value = Number(text);
          if (input.validity.badInput || text === '' || !Number.isFinite(value)) {
            fieldMessage(c.key, `Not a number: enter one from ${c.min} to ${c.max}.`, 'error');
            return;
          }
        }
        api('POST', '/api/control', { key: c.key, value })
          .then(() => fieldMessage(c.key, typeof value === 'number' ? overrideNotice(c.key, value) : '', 'notice'))
          .catch((e) => fieldMessage(c.key, e.message, 'error'));
      });
    }
    view.controls.append(label, input, message);
    controlInputs.set(c.key, input);
    fieldMessages.set(c.key, { el: message, kind: null, timer: 0 });
    if (modelText(c.key, { vertical_speed_source: 'manual', airspeed_target_kt: 0, field_elevation_ft: 0 })) {
      const note = document.createElement('div');
      note.id = `model-${c.key}`;
      note.className = 'model-note';
      view.controls.append(note);
      modelNotes.set(c.key, note);
    }
  }

  view.failures.replaceChildren();
  for (const f of panel.failures) {
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = `failure-${f.key}`;
    box.addEventListener('change', () => {
      api('POST', '/api/failure', { key: f.key, on: box.checked }).catch((e) => setStatus(e.message, true));
    });
    label.append(box, ` ${f.key} ${f.label}`);
    if (f.effect) {
      const effect = document.createElement('span');
      effect.className = 'failure-effect';
      effect.id = `failure-effect-${f.key}`;
      effect.textContent = ` (${f.effect})`;
      label.append(effect);
    }
    view.failures.append(label);
  }
}

function showValues(values, failures, model) {
  for (const [key, input] of controlInputs) {
    if (!(key in values) || document.activeElement === input) continue;
    const v = values[key];
    if (input.type === 'checkbox') input.checked = !!v;
    else if (input.tagName === 'OUTPUT') input.value = typeof v === 'number' ? formatNumber(v) : v;
    else if (input.tagName === 'SELECT') input.value = String(v);
    else input.value = typeof v === 'number' ? formatNumber(v) : v;
    // The field holds the server's value again: no longer outlined, and the
    // error stays a while as a notice of what was refused.
    const m = fieldMessages.get(key);
    if (m && m.kind === 'error') fieldMessage(key, m.el.textContent, 'notice');
  }
  for (const f of state.panel.failures) {
    const box = $(`failure-${f.key}`);
    if (box && document.activeElement !== box) box.checked = failures.includes(f.key);
    const effect = $(`failure-effect-${f.key}`);
    if (effect) effect.classList.toggle('active', failures.includes(f.key));
  }
  if (model) {
    state.model = model;
    for (const [key, note] of modelNotes) {
      const text = modelText(key, model, values);
      if (note.textContent !== text) note.textContent = text;
      note.classList.toggle('failed', key === 'airspeed-kt' && !!model.engine_failed);
    }
  }
}

function formatNumber(v) {
  if (!Number.isFinite(v)) return String(v);
  return Math.abs(v) >= 100 || Number.isInteger(v) ? String(Math.round(v)) : v.toFixed(2);
}

function appendLog(entries, live) {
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

// ---- inspector --------------------------------------------------------------

// Every gauge line of the panel's windows, with its file line: ours, and
// the placeholders with why they do not run.
function showLines(panel) {
  const tbody = $('lines').tBodies[0];
  tbody.replaceChildren();
  const rows = [
    ...panel.gauges.map((g) => ({ ...g, module: '', why: 'runs' })),
    ...(panel.placeholders || []),
  ].sort((a, b) => a.line - b.line);
  for (const g of rows) {
    const w = (panel.windows || [])[g.window];
    const tr = tbody.insertRow();
    const cells = [g.line || '', w ? w.name : '', g.module ? `${g.module}!${g.name}` : g.name, g.parameter || '', g.why];
    for (const c of cells) tr.insertCell().textContent = c;
  }
}

function buildInspector(panel) {
  view.inspectSelect.replaceChildren();
  panel.gauges.forEach((g, i) => {
    const o = document.createElement('option');
    o.value = i;
    o.textContent = `${i}: ${g.name}`;
    view.inspectSelect.append(o);
  });
  showLines(panel);
  if (state.inspect >= panel.gauges.length) state.inspect = 0;
  view.inspectSelect.value = state.inspect;
  showAreas();
  markSelected();
}

// Another gauge to inspect: its areas now, its elements with a frame asked
// for at once (paused, the next update may never come).
function inspect(i) {
  state.inspect = i;
  view.inspectSelect.value = i;
  $('elements').tBodies[0].replaceChildren();
  showAreas();
  markSelected();
  askAgain(false);
}

function markSelected() {
  state.gauges.forEach((g, i) => g.el.classList.toggle('selected', i === state.inspect));
}

const hex = (n) => `0x${n.toString(16)}`;

function showAreas() {
  const tbody = $('areas').tBodies[0];
  tbody.replaceChildren();
  const g = state.panel.gauges[state.inspect];
  if (!g) return;
  for (const a of g.areas) {
    const tr = tbody.insertRow();
    const name = AREA_TYPES[a.type] || `type ${a.type}`;
    const cells = ['\u00a0'.repeat(2 * a.depth) + name, a.box.join(','), a.cursor, a.help_id ? hex(a.help_id) : '', a.flags ? hex(a.flags) : ''];
    for (const c of cells) tr.insertCell().textContent = c;
    if (a.tooltip) tr.title = a.tooltip;
  }
}

function showElements(elements) {
  const tbody = $('elements').tBodies[0];
  while (tbody.rows.length > elements.length) tbody.deleteRow(-1);
  elements.forEach((e, k) => {
    const tr = tbody.rows[k] || tbody.insertRow();
    while (tr.cells.length < 8) tr.insertCell();
    const cells = [
      k + 1, KIND_NAMES[e.kind] || e.kind, e.kind === 3 ? '' : hex(e.bitmap_id),
      typeof e.value === 'number' ? +e.value.toFixed(4) : e.value,
      e.frame === null || e.frame === undefined ? '' : e.frame,
      e.drawn ? 'yes' : 'no', hex(e.image_flags || 0),
      (e.failures || []).map(([key, action]) => `${key}:${action}`).join(' '),
    ];
    cells.forEach((c, j) => { if (tr.cells[j].textContent !== String(c)) tr.cells[j].textContent = c; });
    tr.classList.toggle('hidden', !e.drawn);
  });
}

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

// ---- frames -----------------------------------------------------------------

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
}

async function start() {
  for (;;) {
    try {
      const panel = await api('GET', '/api/panel');
      state.boot = panel.boot;
      state.version = 0;
      state.frames = 0;
      buildPanel(panel);
      break;
    } catch (e) {
      setStatus(`cannot reach the emulator: ${e.message}`, true);
      await new Promise((r) => setTimeout(r, 1000));
    }
  }
  for (;;) {
    let query = `since=${state.version}&inspect=${state.inspect}&scale=${state.scale}`;
    if (pollNow) query += '&wait=0';
    if (allPictures) query += '&pictures=all';
    if (state.zoomed >= 0 && state.zoomScale) query += `&zoom=${state.zoomed}&zoom_scale=${state.zoomScale}`;
    pollNow = false;
    allPictures = false;
    poll = new AbortController();
    try {
      const f = await api('GET', `/api/frame?${query}`, undefined, poll.signal);
      if (!f) continue;  // cut short
      if (f.boot !== state.boot) { start(); return; }  // the emulator restarted
      if (f.module && moduleReloads !== null && f.module.reloads !== moduleReloads) {
        showModule(f.module);
        start();  // a rebuilt module: its mouse areas may have moved
        return;
      }
      applyFrame(f, performance.now());
    } catch (e) {
      if (e.name === 'AbortError') continue;  // asked again at once, with what changed
      setStatus(`lost the emulator: ${e.message}`, true);
      await new Promise((r) => setTimeout(r, 1000));
    } finally {
      poll = null;
    }
  }
}

$('pause').addEventListener('click', () => {
  api('POST', '/api/pause', { on: !state.paused }).catch((e) => setStatus(e.message, true));
});
$('step').addEventListener('click', () => {
  api('POST', '/api/step', { updates: 1 }).catch((e) => setStatus(e.message, true));
});
$('night').addEventListener('change', (e) => {
  api('POST', '/api/night', { on: e.target.checked }).catch((err) => setStatus(err.message, true));
});
$('show-areas').addEventListener('change', (e) => {
  view.panelDiv.classList.toggle('show-areas', e.target.checked);
  view.zoomStage.classList.toggle('show-areas', e.target.checked);
});
$('clear-log').addEventListener('click', () => view.log.replaceChildren());
view.inspectSelect.addEventListener('change', () => inspect(Number(view.inspectSelect.value)));
$('enlarge').addEventListener('click', () => openZoom(state.inspect));
$('zoom-close').addEventListener('click', closeZoom);
view.zoom.addEventListener('click', (e) => { if (e.target === view.zoom) closeZoom(); });
document.addEventListener('keydown', (e) => { if (e.key === 'Escape') closeZoom(); });
$('controls').addEventListener('submit', (e) => e.preventDefault());
// Whatever changes the room the panel has (the window, the side panel, the
// page's own layout) asks for pictures at the new size.
new ResizeObserver(() => layout()).observe(view.wrap);
window.addEventListener('resize', layout);

start();
