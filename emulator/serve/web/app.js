// The previewer page: draws the panel the emulator streams, sends it the
// mouse, and shows what a host shows of the module (tooltips, help texts,
// cursors, sounds, elements, mouse areas, failures). This module wires the
// header's buttons and the page's events, and starts; the rest is in the
// modules it imports.
import { $, state, view } from './state.js';
import { api, setStatus } from './api.js';
import { closeZoom, layout, openZoom } from './layout.js';
import { inspect } from './inspector.js';
import { start } from './frames.js';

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
