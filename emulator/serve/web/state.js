// What the page knows, the page's elements it uses everywhere, and how the
// next frame request goes.

export const $ = (id) => document.getElementById(id);
export const view = {
  panelDiv: $('panel'), wrap: $('panel-wrap'), tooltip: $('tooltip'), status: $('status'),
  controls: $('controls'), failures: $('failures'), log: $('log'), sounds: $('sounds'),
  inspectSelect: $('inspect-gauge'), zoom: $('zoom'), zoomStage: $('zoom-stage'),
};

// Everything the page knows; exposed as window.talvor for tests and benchmarks.
export const state = {
  boot: null,          // the server's run id: a change means it restarted
  panel: null,         // /api/panel
  version: 0,          // the newest frame version applied
  gauges: [],          // per instance: {el, img, version}
  windowEls: [],       // per window and canvas: the element its gauges sit in (the main panel's is #panel)
  placeholders: [],    // per placeholder: its element
  night: false,        // the lighting the windows' backgrounds show
  inspect: 0,
  openWindows: null,   // window name -> open, as the person left it before a new layout
  panelReloads: 0,     // times the panel file was read again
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

// The frame request in flight, and how the next one is to go: a request that
// must be answered at once rather than wait for the next update, when the
// inspected gauge or the picture size changed.
export const polling = {
  controller: null,     // AbortController of the frame request in flight
  now: false,           // the next frame request does not wait
  allPictures: false,   // ... and asks for every picture
};

export function askAgain(pictures) {
  polling.now = true;
  if (pictures) polling.allPictures = true;
  if (polling.controller) polling.controller.abort();
}
