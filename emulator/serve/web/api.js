// Talking to the emulator: requests with JSON replies, and the status line.
import { state, view } from './state.js';

export async function api(method, path, body, signal) {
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

export function setStatus(text, error) {
  view.status.textContent = text;
  view.status.classList.toggle('error', !!error);
}

