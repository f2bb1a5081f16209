// The panel's layout: the gauges placed for the room the page has, the
// enlarged gauge, and the sound files the page cannot play.
import { $, askAgain, state, view } from './state.js';
import { areaType, takeHostNames } from './host.js';
import { attachMouse } from './mouse.js';
import { buildControls } from './side.js';
import { buildInspector, showLines } from './inspector.js';

let scaleTimer = 0;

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

// A window's background: its colour, its bitmap (by night its night one) stretched over it.
export function paintWindow(el, w, night) {
  el.style.backgroundColor = w.background;
  const picture = night && w.night_picture ? 1 : 0;
  // The reload count in the address: a bitmap saved anew is fetched anew.
  el.style.backgroundImage = w.picture ? `url(/api/window-picture?window=${w.index}&night=${picture}&r=${state.panelReloads})` : '';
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
    const kept = state.openWindows && state.openWindows.get(w.name);  // through a new layout
    el.hidden = kept !== undefined ? !kept : !(w.visible && w.created && !w.canvas);
    paintWindow(el, w, false);
    view.panelDiv.append(el);
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = !el.hidden;
    box.dataset.window = w.name;
    box.addEventListener('change', () => { el.hidden = !box.checked; layout(); showLines(state.panel); });
    label.append(box, ` ${w.title || w.name}${w.title ? ` (${w.name})` : ''}${w.created ? '' : ' - never created'}`);
    list.append(label);
    return el;
  });
  $('windows-head').hidden = list.childElementCount === 0;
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
export function layout(now) {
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
    const type = areaType(a.type);
    if (!type) continue;
    const box = document.createElement('div');
    box.className = `area ${type}`;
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

export function buildPanel(panel) {
  closeZoom();
  takeHostNames(panel);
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
  // For the parts that follow the panel (edit.js): it was laid out afresh.
  document.dispatchEvent(new CustomEvent('talvor:panel'));
}

// ---- enlarged gauge ---------------------------------------------------------

export function openZoom(i) {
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

export function closeZoom() {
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
