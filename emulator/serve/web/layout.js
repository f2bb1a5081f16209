// The panel's layout: the gauges placed for the room the page has, the
// enlarged gauge, and the sound files the page cannot play.
import { $, askAgain, state, view } from './state.js';
import { areaType, takeHostNames } from './host.js';
import { attachMouse } from './mouse.js';
import { buildControls } from './side.js';
import { buildInspector } from './inspector.js';

let scaleTimer = 0;

function placeGauges() {
  const panel = state.panel;
  const width = Math.max(50, view.panelDiv.clientWidth);
  const s = width / panel.width;
  view.panelDiv.style.height = `${Math.round(panel.height * s)}px`;
  panel.gauges.forEach((g, i) => {
    const el = state.gauges[i].el;
    el.style.left = `${g.x * s}px`;
    el.style.top = `${g.y * s}px`;
    el.style.width = `${g.w * s}px`;
    el.style.height = `${g.h * s}px`;
  });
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
  state.gauges = panel.gauges.map((g, i) => {
    const { el, img } = gaugeElement(g, i);
    view.panelDiv.append(el);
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
