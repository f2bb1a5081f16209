// The mouse on the panel: presses and drags sent to the emulator in order,
// cursors and tooltips as the host shows them, and click-to-pixels timing.
import { state, view } from './state.js';
import { api, setStatus } from './api.js';
import { areaType, cursorName } from './host.js';
import { closeZoom, openZoom } from './layout.js';

// The browser's cursors for the host's.
const CSS_CURSORS = { 'up-arrow': 'n-resize', 'down-arrow': 's-resize', hand: 'pointer' };
const REST_MS = 400;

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
  return state.panel.gauges[i].areas.find((a) => areaType(a.type) === 'child' && inBox(p, a.box)) || null;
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
export function measureClick() {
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

export function attachMouse(el, i) {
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
    el.style.cursor = CSS_CURSORS[cursorName(cursorAt(i, p))] || '';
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
  if (rest !== at || !(reply.text || reply.area)) return;
  const wrapBox = view.wrap.getBoundingClientRect();
  view.tooltip.textContent = reply.text;
  // The area's name as scenarios click it, apart from the host's own text.
  if (reply.area) {
    const name = document.createElement('small');
    name.className = 'area-name';
    name.textContent = `${reply.text ? ' ' : ''}[${reply.area}]`;
    view.tooltip.append(name);
  }
  view.tooltip.style.left = `${at.clientX - wrapBox.left + 12}px`;
  view.tooltip.style.top = `${at.clientY - wrapBox.top + 16}px`;
  view.tooltip.hidden = false;
}
