// Edit layout: the panel file's gauge lines moved, sized, added, removed and
// taken to other windows on the page, then saved into the file. Positions
// are the file's own, in each window's size_mm units. While editing, the
// gauges are drawn where the edit puts them from their last pictures; the
// running panel takes up the layout when it is saved.
import { $, state, view } from './state.js';
import { api } from './api.js';

const SNAP_PX = 6;  // screen pixels within which an edge snaps

const ed = {
  on: false,
  layout: null,      // /api/layout
  items: [],         // the gauge lines as edited (see itemsOf)
  selected: null,    // key of the selected item
  undo: [],          // snapshots before each step
  redo: [],
  nextKey: 1,
  added: new Map(),  // key -> element shown for a line not yet in the file
  carry: null,       // an edit kept across reading the file again
  rebase: null,      // the history of a save, for the file as saved once read
  saving: false,     // a save on its way: the reload it brings is its own
  stale: false,      // the file was read again under an edit not saved yet
  guides: [],        // [{window, axis: 'x' | 'y', at}] while a drag snaps
};
window.talvorEdit = ed;

// ---- the page's part ----------------------------------------------------------

const toggle = document.createElement('label');
toggle.className = 'switch';
toggle.innerHTML = '<input id="edit-layout-on" type="checkbox"> Edit layout';
$('show-areas').parentElement.after(toggle);

const box = document.createElement('section');
box.id = 'edit-layout';
box.setAttribute('aria-label', 'Edit layout');
box.hidden = true;
box.innerHTML = `
  <h2>Edit layout <span id="edit-file" class="edit-file"></span></h2>
  <div id="edit-selected" class="edit-selected">Select a gauge on the panel.</div>
  <div class="edit-fields">
    <label>x <input id="edit-x" type="number" step="1"></label>
    <label>y <input id="edit-y" type="number" step="1"></label>
    <label>w <input id="edit-w" type="number" step="1" min="1"></label>
    <label>h <input id="edit-h" type="number" step="1" min="1"></label>
  </div>
  <div class="edit-row">
    <label>Window <select id="edit-window" aria-label="Window of the selected gauge"></select></label>
    <button id="edit-remove" type="button">Remove</button>
  </div>
  <div class="edit-row">
    <select id="edit-add-gauge" aria-label="Gauge to add"></select>
    <label>into <select id="edit-add-window" aria-label="Window to add it to"></select></label>
    <button id="edit-add" type="button">Add</button>
  </div>
  <div class="edit-row">
    <button id="edit-undo" type="button" title="Ctrl+Z">Undo</button>
    <button id="edit-redo" type="button" title="Ctrl+Shift+Z">Redo</button>
    <button id="edit-save" type="button">Save</button>
    <button id="edit-reload" type="button" hidden>Reload panel.cfg</button>
  </div>
  <p id="edit-message" class="edit-message" role="status"></p>`;
$('side').prepend(box);

const fields = ['x', 'y', 'w', 'h'].map((k) => [k, $(`edit-${k}`)]);

function message(text, kind) {
  const m = $('edit-message');
  m.textContent = text;
  m.className = `edit-message ${kind || ''}`;
}

// ---- the model ------------------------------------------------------------------

// The file's gauge lines as the layout route gives them, each an item.
function itemsOf(layout) {
  return layout.lines.map((l) => ({
    key: `line${l.line}`, line: l.line, name: l.name, window: l.window, x: l.x, y: l.y, w: l.w, h: l.h,
    sized: l.sized, removed: false, ours: l.ours, instance: l.instance, placeholder: l.placeholder,
    face: l.face, parameter: l.parameter, from: { window: l.window, x: l.x, y: l.y, w: l.w, h: l.h },
  }));
}

const snapshot = () => JSON.stringify({ items: ed.items, selected: ed.selected });
function restore(text) {
  const s = JSON.parse(text);
  ed.items = s.items;
  ed.selected = s.items.some((i) => i.key === s.selected && !i.removed) ? s.selected : null;
}

// One step of the session: `change` edits the items; an undo goes back to
// before it. A step that changed nothing leaves no trace.
function step(change) {
  const before = snapshot();
  change();
  if (snapshot() === before) return;
  ed.undo.push(before);
  ed.redo = [];
  render();
}

function undo() {
  if (!ed.undo.length) return;
  ed.redo.push(snapshot());
  restore(ed.undo.pop());
  render();
}

function redo() {
  if (!ed.redo.length) return;
  ed.undo.push(snapshot());
  restore(ed.redo.pop());
  render();
}

const item = (key) => ed.items.find((i) => i.key === key) || null;
const selected = () => (ed.selected ? item(ed.selected) : null);
const live = (windowIndex) => ed.items.filter((i) => !i.removed && i.window === windowIndex);
const windowOf = (i) => ed.layout.windows[i];

function overlaps(a, b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The size of a window in its units, for one whose file gives none: the
// room its gauges take.
function windowUnits(wi) {
  const [w, h] = windowOf(wi).size_mm;
  if (w > 0 && h > 0) return [w, h];
  let mw = 1, mh = 1;
  for (const i of live(wi)) { mw = Math.max(mw, i.x + i.w); mh = Math.max(mh, i.y + i.h); }
  return [w > 0 ? w : mw, h > 0 ? h : mh];
}

// A free place for a w x h gauge in the window: the first, top to bottom and
// left to right, beside or under the gauges there, that overlaps none.
function freePlace(wi, w, h) {
  const [ww, wh] = windowUnits(wi);
  const others = live(wi);
  const xs = [0, ...others.map((o) => o.x + o.w)].filter((x) => x >= 0);
  const ys = [0, ...others.map((o) => o.y + o.h)].filter((y) => y >= 0);
  const spots = [];
  for (const y of ys) for (const x of xs) spots.push({ x, y });
  spots.sort((a, b) => a.y - b.y || a.x - b.x);
  const fits = (p) => p.x + w <= ww && p.y + h <= wh && !others.some((o) => overlaps({ ...p, w, h }, o));
  return spots.find(fits) || spots.find((p) => !others.some((o) => overlaps({ ...p, w, h }, o))) || { x: 0, y: 0 };
}

// ---- drawing ------------------------------------------------------------------

// The panel's pixels per CSS pixel, as layout.js places the gauges.
const panelScale = () => Math.max(50, view.panelDiv.clientWidth) / state.panel.width;

// Screen pixels per unit of a window, across and down.
function screenPerUnit(wi) {
  const el = state.windowEls[wi];
  const w = state.panel.windows[wi];
  const r = el.getBoundingClientRect();
  const pw = wi === state.panel.main ? state.panel.width : w.width;
  const ph = wi === state.panel.main ? state.panel.height : w.height;
  const [ux, uy] = windowOf(wi).pixels_per_unit;
  return [(r.width / Math.max(1, pw)) * ux, (r.height / Math.max(1, ph)) * uy];
}

// Units to the window element's own CSS pixels.
function cssBox(i) {
  const s = panelScale();
  const [ux, uy] = windowOf(i.window).pixels_per_unit;
  return { left: i.x * ux * s, top: i.y * uy * s, width: i.w * ux * s, height: i.h * uy * s };
}

function place(el, b) {
  el.style.left = `${b.left}px`;
  el.style.top = `${b.top}px`;
  el.style.width = `${b.width}px`;
  el.style.height = `${b.height}px`;
}

// The element the panel shows for an item: the gauge's own (its last
// picture), the placeholder's, or one of ours made for a line not yet saved.
function shownElement(i) {
  if (i.instance >= 0 && state.gauges[i.instance]) return state.gauges[i.instance].el;
  if (i.placeholder >= 0 && state.placeholders[i.placeholder]) return state.placeholders[i.placeholder];
  let el = ed.added.get(i.key);
  if (!el) {
    el = document.createElement('div');
    el.className = 'placeholder edit-new';
    el.textContent = `${i.name} (not saved yet)`;
    el.dataset.key = i.key;
    ed.added.set(i.key, el);
  }
  return el;
}

// Everything shown from the items: the gauges where the edit puts them
// (also in the panel's description, so that a new layout of the page keeps
// them there), and the editing layer over each window.
function render() {
  if (!ed.layout || !state.panel) return;
  const s = panelScale();
  for (const [key, el] of ed.added) {
    if (!item(key)) { el.remove(); ed.added.delete(key); }
  }
  // Under a stale edit the instances it names are the old panel's: only
  // its boxes are drawn, until the file is read again for it.
  for (const i of ed.stale ? [] : ed.items) {
    const el = shownElement(i);
    const parent = state.windowEls[i.window];
    if (!parent) continue;
    if (el.parentElement !== parent) parent.append(el);
    el.hidden = i.removed;
    const b = cssBox(i);
    place(el, b);
    const g = i.instance >= 0 ? state.panel.gauges[i.instance] : i.placeholder >= 0 ? state.panel.placeholders[i.placeholder] : null;
    if (g) Object.assign(g, { window: i.window, x: b.left / s, y: b.top / s, w: b.width / s, h: b.height / s });
  }
  for (const el of document.querySelectorAll('.edit-layer')) el.remove();
  if (ed.on) drawLayers();
  showSelected();
}

function drawLayers() {
  state.windowEls.forEach((windowEl, wi) => {
    if (!windowEl || !windowOf(wi)) return;
    const layer = document.createElement('div');
    layer.className = 'edit-layer';
    layer.dataset.window = windowOf(wi).section;
    const items = live(wi);
    for (const i of items) {
      const b = document.createElement('div');
      b.className = 'edit-box';
      b.dataset.key = i.key;
      b.dataset.name = i.name;
      if (i.line) b.dataset.line = i.line;
      b.title = `${i.name}${i.line ? ` (line ${i.line})` : ' (new)'}`;
      if (items.some((o) => o !== i && overlaps(i, o))) b.classList.add('overlap');
      if (i.key === ed.selected) {
        b.classList.add('selected');
        for (const corner of ['nw', 'ne', 'sw', 'se']) {
          const h = document.createElement('div');
          h.className = `edit-handle ${corner}`;
          h.dataset.corner = corner;
          b.append(h);
        }
      }
      place(b, cssBox(i));
      b.addEventListener('pointerdown', (e) => startDrag(e, i.key));
      layer.append(b);
    }
    const s = panelScale();
    for (const g of ed.guides.filter((x) => x.window === wi)) {
      const line = document.createElement('div');
      line.className = `edit-guide ${g.axis}`;
      const [ux, uy] = windowOf(wi).pixels_per_unit;
      if (g.axis === 'x') line.style.left = `${g.at * ux * s}px`;
      else line.style.top = `${g.at * uy * s}px`;
      layer.append(line);
    }
    layer.addEventListener('pointerdown', (e) => {
      if (e.target === layer) { ed.selected = null; render(); }
    });
    windowEl.append(layer);
  });
}

function showSelected() {
  const i = selected();
  $('edit-selected').textContent = i
    ? `${i.name}${i.line ? `, line ${i.line}` : ', new'} in ${windowOf(i.window).section} (units of its size_mm)`
    : 'Select a gauge on the panel.';
  for (const [k, input] of fields) {
    input.disabled = !i;
    if (document.activeElement !== input) input.value = i ? i[k] : '';
  }
  $('edit-window').disabled = !i;
  $('edit-remove').disabled = !i;
  if (i) $('edit-window').value = String(i.window);
  $('edit-undo').disabled = !ed.undo.length;
  $('edit-redo').disabled = !ed.redo.length;
}

// ---- the mouse and the keys ---------------------------------------------------------

// The nearest edge within reach to any of `edges` (the moving box's), as an
// offset in units and the edge snapped to; null for none.
function snapAxis(edges, targets, reach) {
  let best = null;
  for (const e of edges) {
    for (const t of targets) {
      const d = t - e;
      if (Math.abs(d) <= reach && (!best || Math.abs(d) < Math.abs(best.d))) best = { d, at: t };
    }
  }
  return best;
}

function targetsOf(i, axis) {
  const [ww, wh] = windowUnits(i.window);
  const out = axis === 'x' ? [0, ww] : [0, wh];
  for (const o of live(i.window)) {
    if (o.key === i.key) continue;
    if (axis === 'x') out.push(o.x, o.x + o.w);
    else out.push(o.y, o.y + o.h);
  }
  return out;
}

function startDrag(e, key) {
  if (e.button !== 0) return;
  e.preventDefault();
  e.stopPropagation();
  // The keys go to the panel again, not to a field or list last used.
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  ed.selected = key;
  const i = item(key);
  const corner = e.target.dataset.corner || null;
  const start = { x: i.x, y: i.y, w: i.w, h: i.h };
  const [kx, ky] = screenPerUnit(i.window);
  const reach = [SNAP_PX / kx, SNAP_PX / ky];
  const before = snapshot();
  const aspect = i.face ? i.face[0] / i.face[1] : start.w / start.h;
  const x0 = e.clientX, y0 = e.clientY;
  let moved = false;

  const move = (ev) => {
    const du = (ev.clientX - x0) / kx, dv = (ev.clientY - y0) / ky;
    if (!moved && Math.abs(ev.clientX - x0) < 2 && Math.abs(ev.clientY - y0) < 2) return;
    moved = true;
    const it = item(key);
    ed.guides = [];
    if (!corner) {
      let x = Math.round(start.x + du), y = Math.round(start.y + dv);
      const sx = snapAxis([x, x + it.w], targetsOf(it, 'x'), reach[0]);
      const sy = snapAxis([y, y + it.h], targetsOf(it, 'y'), reach[1]);
      if (sx) { x += sx.d; ed.guides.push({ window: it.window, axis: 'x', at: sx.at }); }
      if (sy) { y += sy.d; ed.guides.push({ window: it.window, axis: 'y', at: sy.at }); }
      Object.assign(it, { x, y });
    } else {
      const west = corner.includes('w'), north = corner.includes('n');
      let w = start.w + (west ? -du : du), h = start.h + (north ? -dv : dv);
      // The moving edges snap; then, unless Shift frees it, the face's proportions hold.
      const edgeX = west ? start.x + start.w - w : start.x + w;
      const sx = snapAxis([edgeX], targetsOf(it, 'x'), reach[0]);
      if (sx) { w += west ? -sx.d : sx.d; ed.guides.push({ window: it.window, axis: 'x', at: sx.at }); }
      if (ev.shiftKey) {
        const edgeY = north ? start.y + start.h - h : start.y + h;
        const sy = snapAxis([edgeY], targetsOf(it, 'y'), reach[1]);
        if (sy) { h += north ? -sy.d : sy.d; ed.guides.push({ window: it.window, axis: 'y', at: sy.at }); }
      } else if (sx || Math.abs(du) / start.w >= Math.abs(dv) / start.h) {
        h = w / aspect;
      } else {
        w = h * aspect;
      }
      w = Math.max(1, Math.round(w));
      h = Math.max(1, Math.round(h));
      Object.assign(it, {
        w, h, sized: true,
        x: west ? start.x + start.w - w : start.x,
        y: north ? start.y + start.h - h : start.y,
      });
    }
    render();
  };
  // Followed on the window: the boxes are drawn afresh as the drag goes.
  const end = () => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', end);
    window.removeEventListener('pointercancel', end);
    ed.guides = [];
    if (moved && snapshot() !== before) {
      ed.undo.push(before);
      ed.redo = [];
    }
    render();
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', end);
  window.addEventListener('pointercancel', end);
  render();
}

document.addEventListener('keydown', (e) => {
  if (!ed.on) return;
  const typing = e.target instanceof HTMLElement && /^(INPUT|SELECT|TEXTAREA)$/.test(e.target.tagName);
  const ctrl = e.ctrlKey || e.metaKey;
  if (ctrl && !typing && (e.key === 'z' || e.key === 'Z')) {
    e.preventDefault();
    if (e.shiftKey) redo(); else undo();
    return;
  }
  if (ctrl && !typing && e.key === 'y') { e.preventDefault(); redo(); return; }
  const i = selected();
  if (!i || typing || ctrl) return;
  const d = e.shiftKey ? 10 : 1;
  const by = { ArrowLeft: [-d, 0], ArrowRight: [d, 0], ArrowUp: [0, -d], ArrowDown: [0, d] }[e.key];
  if (by) {
    e.preventDefault();
    step(() => { i.x += by[0]; i.y += by[1]; });
  } else if (e.key === 'Delete') {
    e.preventDefault();
    step(() => { i.removed = true; ed.selected = null; });
  }
});

for (const [k, input] of fields) {
  input.addEventListener('change', () => {
    const i = selected();
    const v = Math.round(Number(input.value));
    if (!i || input.value === '' || !Number.isFinite(v) || ((k === 'w' || k === 'h') && v < 1)) { showSelected(); return; }
    step(() => {
      i[k] = v;
      if (k === 'w' || k === 'h') i.sized = true;
    });
  });
}

$('edit-window').addEventListener('change', () => {
  const i = selected();
  if (!i) return;
  const wi = Number($('edit-window').value);
  step(() => {
    const p = freePlace(wi, i.w, i.h);
    Object.assign(i, { window: wi, x: p.x, y: p.y });
  });
});
$('edit-remove').addEventListener('click', () => {
  const i = selected();
  if (i) step(() => { i.removed = true; ed.selected = null; });
});
$('edit-add').addEventListener('click', () => {
  const g = ed.layout.gauges.find((x) => x.name === $('edit-add-gauge').value);
  if (!g) return;
  const wi = Number($('edit-add-window').value);
  step(() => {
    const p = freePlace(wi, g.w, g.h);
    const key = `new${ed.nextKey++}`;
    ed.items.push({
      key, line: null, name: g.name, window: wi, x: p.x, y: p.y, w: g.w, h: g.h, sized: false, removed: false,
      ours: true, instance: -1, placeholder: -1, face: g.face, parameter: '', from: null,
    });
    ed.selected = key;
  });
});
$('edit-undo').addEventListener('click', undo);
$('edit-redo').addEventListener('click', redo);

// ---- saving -------------------------------------------------------------------------

// The edit as the save route takes it: each changed line of the file once,
// and the new lines. A size goes only where it changed: the others keep
// what the file writes (or leaves out).
function editsOf(items) {
  const out = [];
  for (const i of items) {
    const section = windowOf(i.window).section;
    const size = (i.sized && (!i.from || i.w !== i.from.w || i.h !== i.from.h)) ? { w: i.w, h: i.h } : {};
    if (!i.line) {
      if (!i.removed) out.push({ add: i.name, window: section, x: i.x, y: i.y, ...size });
    } else if (i.removed) {
      out.push({ line: i.line, remove: true });
    } else if (i.window !== i.from.window) {
      out.push({ line: i.line, window: section, x: i.x, y: i.y, ...size });
    } else if (i.x !== i.from.x || i.y !== i.from.y || size.w !== undefined) {
      out.push({ line: i.line, x: i.x, y: i.y, ...size });
    }
  }
  return out;
}

async function save() {
  const edits = editsOf(ed.items);
  if (!edits.length) { message('Nothing to save: the layout is as the file has it.'); return; }
  $('edit-save').disabled = true;
  ed.saving = true;
  // The history as it stands, carried over to the file as saved once it is read again.
  const history = { undo: ed.undo, redo: ed.redo, items: ed.items, windows: ed.layout.windows };
  try {
    const r = await fetch('/api/layout/save', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ revision: ed.layout.revision, edits }),
    });
    const body = await r.json().catch(() => ({}));
    if (r.status === 409) {
      message(`${body.error || 'The file changed.'} Reload it to edit the file as it is now: your edit is kept, and Redo (Ctrl+Shift+Z) applies it again.`, 'error');
      $('edit-reload').hidden = false;
      return;
    }
    if (!r.ok) { message(body.error || `${r.status} ${r.statusText}`, 'error'); return; }
    const lines = body.changed_lines;
    message(`Saved ${body.file}: ${lines.length} line${lines.length === 1 ? '' : 's'} changed (${lines.join(', ')}). ` +
      `The file as it was is in ${body.backup}.`, 'done');
    ed.saved = body;
    // The server runs the saved file now, as a file saved in an editor; the
    // page lays it out again (unless it did already), and undo and redo go on
    // over the file as saved.
    ed.undo = [];
    ed.redo = [];
    if (ed.layout && ed.layout.revision === body.revision) {
      rebaseHistory(history);
    } else {
      ed.rebase = history;
      ed.layout = null;
    }
  } catch (e) {
    message(`Not saved: ${e.message}`, 'error');
  } finally {
    ed.saving = false;
    $('edit-save').disabled = false;
  }
}
$('edit-save').addEventListener('click', save);

// Reads the file again (the server runs it as it is now); the edit is kept,
// for Redo to apply to the lines that still hold the same gauges.
async function reloadFile() {
  $('edit-reload').hidden = true;
  ed.stale = false;
  ed.carry = { items: ed.items, layout: ed.layout };
  try {
    await api('POST', '/api/layout/reload', { revision: ed.layout.revision });
  } catch (e) {
    if (e.status !== 409) { message(`Not read again: ${e.message}`, 'error'); return; }
    // Another page read it first: the server runs it already.
    await fetchLayout();
  }
  message('Read the file again. Redo (Ctrl+Shift+Z) applies your edit to it.', 'notice');
}
$('edit-reload').addEventListener('click', reloadFile);

// The history of the edit carried over a save: the saved lines are found
// in the file read again (by gauge, window, place and parameter), each step
// then says the same of them; a line the save removed comes back as a new
// line of ours; a line the save added is removed in the steps before it.
// Where the saved lines are not all found, the history starts again.
function rebaseHistory(history) {
  const sectionIndex = new Map(ed.layout.windows.map((w) => [w.section, w.index]));
  const where = (i, windows) => JSON.stringify([i.name, windows[i.window].section, i.x, i.y, i.w, i.h, i.parameter || '']);
  const found = new Map();
  for (const n of ed.items) {
    const k = where(n, ed.layout.windows);
    found.set(k, [...(found.get(k) || []), n]);
  }
  const saved = new Map();
  for (const i of history.items) {
    if (i.removed) continue;
    const n = (found.get(where(i, history.windows)) || []).shift();
    if (!n) {
      message(`${$('edit-message').textContent} Undo starts again from the saved file.`, 'done');
      return;
    }
    saved.set(i.key, n);
  }
  const copy = (x) => JSON.parse(JSON.stringify(x));
  const rebase = (text) => {
    const s = JSON.parse(text);
    const used = new Set();
    const items = [];
    for (const u of s.items) {
      const wi = sectionIndex.get(history.windows[u.window].section);
      if (wi === undefined) continue;
      const n = saved.get(u.key);
      if (n) {
        used.add(n.key);
        items.push({ ...copy(n), window: wi, x: u.x, y: u.y, w: u.w, h: u.h, sized: u.sized || n.sized, removed: u.removed });
      } else if (!u.removed && u.ours) {
        items.push({ ...u, key: `new${ed.nextKey++}`, line: null, window: wi, instance: -1, placeholder: -1, from: null });
      }
    }
    for (const n of ed.items) if (!used.has(n.key)) items.push({ ...copy(n), removed: true });
    const selected = saved.get(s.selected);
    return JSON.stringify({ items, selected: selected ? selected.key : null });
  };
  ed.undo = history.undo.map(rebase);
  ed.redo = history.redo.map(rebase);
  render();
}

// The carried edit as a step on the file read again: lines still holding
// the same gauge get their new place, new lines come again.
function carryOver(carry) {
  const next = JSON.parse(JSON.stringify(ed.items));
  const sections = new Map(ed.layout.windows.map((w) => [w.section, w.index]));
  for (const c of carry.items) {
    const wi = sections.get(carry.layout.windows[c.window].section);
    if (wi === undefined) continue;
    if (!c.line) {
      if (!c.removed) next.push({ ...c, key: `new${ed.nextKey++}`, window: wi });
      continue;
    }
    const same = next.find((n) => n.line === c.line && n.name === c.name);
    const changed = c.removed || c.window !== c.from.window || c.x !== c.from.x || c.y !== c.from.y || c.w !== c.from.w || c.h !== c.from.h;
    if (same && changed) Object.assign(same, { window: wi, x: c.x, y: c.y, w: c.w, h: c.h, sized: c.sized, removed: c.removed });
  }
  return JSON.stringify({ items: next, selected: null });
}

// ---- on and off -----------------------------------------------------------------

async function fetchLayout() {
  const layout = await api('GET', '/api/layout');
  if (!layout.editable) {
    message(`This panel cannot be edited here: ${layout.why}`, 'error');
    return;
  }
  // The same reading of the file (the page laid out again for a rebuilt
  // module): the edit goes on where it was.
  if (ed.layout && ed.layout.revision === layout.revision && !ed.carry) {
    render();
    return;
  }
  // Read again under an edit not saved (the file saved in an editor): the
  // edit is not lost, nor saved over what changed; the page offers to read
  // it again for the edit, as when a save is refused.
  if (ed.layout && !ed.carry && !ed.saving && editsOf(ed.items).length) {
    ed.stale = true;
    message(`${layout.file} changed on disk and the previewer runs it as it is now. Reload it to edit the file as it is: ` +
      'your edit is kept, and Redo (Ctrl+Shift+Z) applies it again.', 'error');
    $('edit-reload').hidden = false;
    render();
    return;
  }
  ed.stale = false;
  ed.layout = layout;
  ed.items = itemsOf(layout);
  ed.selected = null;
  for (const el of ed.added.values()) el.remove();
  ed.added.clear();
  if (ed.carry) {
    ed.undo = [];
    ed.redo = [carryOver(ed.carry)];
    ed.carry = null;
    ed.rebase = null;
  }
  $('edit-file').textContent = layout.file;
  const options = (list, label) => list.map((x, n) => {
    const o = document.createElement('option');
    o.value = label ? String(n) : x.name;
    o.textContent = label ? label(x) : x.name;
    return o;
  });
  const windowLabel = (w) => `${w.section}${w.title ? ` (${w.title})` : ''}`;
  $('edit-window').replaceChildren(...options(layout.windows, windowLabel));
  $('edit-add-window').replaceChildren(...options(layout.windows, windowLabel));
  $('edit-add-window').value = String(state.panel.main);
  $('edit-add-gauge').replaceChildren(...options(layout.gauges));
  if (ed.rebase) {
    const history = ed.rebase;
    ed.rebase = null;
    rebaseHistory(history);
  }
  render();
}

async function setOn(on) {
  ed.on = on;
  box.hidden = !on;
  view.panelDiv.classList.toggle('editing', on);
  if (on && !ed.layout) {
    try {
      await fetchLayout();
    } catch (e) {
      message(`No layout: ${e.message}`, 'error');
    }
  }
  render();
  if (!on) for (const el of document.querySelectorAll('.edit-layer')) el.remove();
}
$('edit-layout-on').addEventListener('change', (e) => setOn(e.target.checked));

// The page laid the panel out afresh (a saved file, one read again, a
// restarted server): the editing follows the panel as it now runs.
document.addEventListener('talvor:panel', () => {
  ed.added.clear();  // gone with the panel's old elements; drawn again
  if (!ed.on && !ed.carry && !ed.undo.length) { ed.layout = null; return; }
  fetchLayout().catch((e) => message(`No layout: ${e.message}`, 'error'));
});
new ResizeObserver(() => render()).observe(view.wrap);
