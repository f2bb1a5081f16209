// The side panel: the aircraft's fields and the failures, as the server
// describes them, with what the model does with each field.
import { $, state, view } from './state.js';
import { api, setStatus } from './api.js';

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

export function buildControls(panel) {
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

export function showValues(values, failures, model) {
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
