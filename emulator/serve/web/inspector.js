// The inspector: the elements of the gauge inspected, in drawing order, and
// its mouse areas.
import { $, askAgain, state, view } from './state.js';
import { areaType, elementKind, flagNames } from './host.js';

// The gauge lines of the windows shown (the main panel and those open), with
// their file lines and parameters: ours, and the placeholders with why they
// do not run.
export function showLines(panel) {
  const tbody = $('lines').tBodies[0];
  tbody.replaceChildren();
  const shown = (w) => w === panel.main || (!!state.windowEls[w] && !state.windowEls[w].hidden);
  const rows = [
    ...panel.gauges.map((g) => ({ ...g, module: '', why: 'runs' })),
    ...(panel.placeholders || []),
  ].filter((g) => shown(g.window)).sort((a, b) => a.line - b.line);
  for (const g of rows) {
    const w = (panel.windows || [])[g.window];
    const tr = tbody.insertRow();
    const cells = [g.line || '', w ? w.name : '', g.module ? `${g.module}!${g.name}` : g.name, g.parameter || '', g.why];
    for (const c of cells) tr.insertCell().textContent = c;
  }
}

export function buildInspector(panel) {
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
export function inspect(i) {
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
    const name = (areaType(a.type) || `type ${a.type}`) + (a.name ? ` "${a.name}"` : '');
    const cells = ['\u00a0'.repeat(2 * a.depth) + name, a.box.join(','), a.cursor, a.help_id ? hex(a.help_id) : '', a.flags ? hex(a.flags) : ''];
    for (const c of cells) tr.insertCell().textContent = c;
    if (a.tooltip) tr.title = a.tooltip;
  }
}

export function showElements(elements) {
  const tbody = $('elements').tBodies[0];
  while (tbody.rows.length > elements.length) tbody.deleteRow(-1);
  const names = (state.panel.gauges[state.inspect] || {}).element_names || [];
  elements.forEach((e, k) => {
    const tr = tbody.rows[k] || tbody.insertRow();
    while (tr.cells.length < 8) tr.insertCell();
    const cells = [
      names[k] ? `${k + 1} ${names[k]}` : k + 1, elementKind(e.kind) || e.kind, elementKind(e.kind) === 'string' ? '' : hex(e.bitmap_id),
      typeof e.value === 'number' ? +e.value.toFixed(4) : e.value,
      e.frame === null || e.frame === undefined ? '' : e.frame,
      e.drawn ? 'yes' : 'no', hex(e.image_flags || 0),
      (e.failures || []).map(([key, action]) => `${key}:${action}`).join(' '),
    ];
    cells.forEach((c, j) => { if (tr.cells[j].textContent !== String(c)) tr.cells[j].textContent = c; });
    tr.cells[6].title = flagNames(e.image_flags || 0);
    tr.classList.toggle('hidden', !e.drawn);
  });
}
