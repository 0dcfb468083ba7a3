// The algorithm chooser and the form of the chosen algorithm's parameters,
// built from the catalogue; after a run the form takes over the values the
// algorithm used.
import { el } from './Dom.js';
import { formatSeconds, splitSeconds } from './Format.js';
import { setStatus, state, ui } from './PageState.js';
import { clearResults, markStale } from './ResultsPanel.js';
import { writeURL } from './UrlState.js';
import { cancelQuery, requestRun, scheduleQuery } from './Requests.js';
import { CLOSURES } from './Closures.js';

// Form changes are gathered for a moment so that a run of spinner clicks
// costs one query, not one per click: the server runs queries one at a time.
const RECALCULATE_DELAY_MS = 150;

export function fillChooser() {
  ui.algorithm.replaceChildren();
  for (const entry of state.algorithms) {
    ui.algorithm.append(el('option', { value: entry.key, text: entry.name }));
  }
  if (state.algorithms.length === 0) {
    ui.algorithm.append(el('option', { text: 'No algorithms offered' }));
    ui.algorithm.disabled = true;
    return;
  }
  const wanted = state.algorithms.find((entry) => entry.key === state.settings.algorithm);
  ui.algorithm.value = (wanted || state.algorithms[0]).key;
  ui.algorithm.disabled = state.algorithms.length < 2;
  for (const button of [ui.run, ui.swap, ui.clear]) button.disabled = false;
  state.current = state.algorithms.find((entry) => entry.key === ui.algorithm.value);
  buildForm(state.current, state.settings.parameters);
}

export function chooseAlgorithm(key) {
  state.current = state.algorithms.find((entry) => entry.key === key) || null;
  const kept = currentValues();
  cancelQuery();
  clearResults();
  buildForm(state.current, kept);
  state.compare.active = false;
  if (state.source || state.target) requestRun();
  else setStatus('Click the map to place the source.');
}

// Values of the form by parameter name, so that a parameter that another
// algorithm shares keeps what the user set.
export function currentValues() {
  const values = {};
  for (const control of state.controls) {
    const value = control.read();
    if (value !== null) values[control.parameter.Name] = value;
  }
  return values;
}

export function buildForm(entry, values) {
  ui.form.replaceChildren();
  state.controls = [];
  if (!entry) return;
  // The closed roads are set on the map, not in a field.
  const shown = entry.parameters.filter((parameter) => parameter.Name !== CLOSURES);
  if (shown.length === 0) {
    ui.form.append(el('p', { class: 'empty', text: 'This algorithm takes no parameters.' }));
  }
  for (const parameter of shown) {
    const control = makeControl(parameter);
    if (values && values[parameter.Name] !== undefined) control.write(values[parameter.Name]);
    state.controls.push(control);
    ui.form.append(control.row);
  }
}

export function defaultOf(parameter) {
  return parameter.DefaultValue !== undefined ? String(parameter.DefaultValue) : '';
}

function makeControl(parameter) {
  const id = 'param-' + String(parameter.Name).replace(/[^A-Za-z0-9_-]/g, '_');
  const row = el('div', { class: 'param param-' + parameter.Type, 'data-param': parameter.Name });
  const label = el('label', { for: id, text: parameter.Display || parameter.Name, title: parameter.Name });
  let read;
  let write;
  let input;
  let fields;

  switch (parameter.Type) {
    case 'bool': {
      input = el('input', { type: 'checkbox', id });
      read = () => (input.checked ? 'true' : 'false');
      write = (value) => { input.checked = value === 'true'; };
      row.append(input, label);
      fields = [input];
      break;
    }
    case 'int':
    case 'double': {
      input = el('input', {
        type: 'number', id,
        min: parameter.MinValue, max: parameter.MaxValue,
        step: parameter.Step || (parameter.Type === 'int' ? '1' : 'any'),
      });
      // An empty field sends nothing, so the algorithm uses its default.
      read = () => (input.value === '' ? null : input.value);
      write = (value) => { input.value = value; };
      row.append(label, input);
      fields = [input];
      break;
    }
    case 'time': {
      const part = (unit, title) => el('input', {
        type: 'number', min: '0', step: '1', 'data-unit': unit, title, 'aria-label': title,
        id: unit === 'h' ? id : id + '-' + unit,
      });
      const hours = part('h', 'hours');
      const minutes = part('m', 'minutes');
      const seconds = part('s', 'seconds');
      const total = el('output', { for: `${id} ${id}-m ${id}-s`, class: 'total' });
      const show = (value) => {
        const split = splitSeconds(value);
        hours.value = split.h;
        minutes.value = split.m;
        seconds.value = split.s;
        total.textContent = String(Math.max(0, Math.floor(Number(value) || 0)));
      };
      const collect = () => {
        const number = (field) => Math.max(0, Math.floor(Number(field.value) || 0));
        return number(hours) * 3600 + number(minutes) * 60 + number(seconds);
      };
      read = () => total.textContent;
      write = (value) => show(parseInt(value, 10) || 0);
      // Carry overflowing minutes and seconds into the larger units.
      for (const field of [hours, minutes, seconds]) {
        field.addEventListener('change', () => show(collect()));
      }
      input = el('span', { class: 'duration' },
        hours, el('span', { class: 'unit', text: 'h' }),
        minutes, el('span', { class: 'unit', text: 'm' }),
        seconds, el('span', { class: 'unit', text: 's' }),
        el('span', { class: 'equals', text: '=' }), total, el('span', { class: 'unit', text: 's' }));
      row.append(label, input);
      fields = [hours, minutes, seconds];
      break;
    }
    default: {
      input = el('input', { type: 'text', id });
      read = () => input.value;
      write = (value) => { input.value = value; };
      row.append(label, input);
      fields = [input];
    }
  }

  write(defaultOf(parameter));
  const control = { parameter, row, read, write, fields, note: null };
  row.addEventListener('input', () => {
    setFieldNote(control, null);
    markStale();
  });
  if (parameter.RecalculateOnChange === 'true') {
    row.addEventListener('change', () => scheduleQuery(RECALCULATE_DELAY_MS));
  }
  return control;
}

function setFieldNote(control, text, kind) {
  if (!text) {
    if (control.note) control.note.remove();
    control.note = null;
    for (const field of control.fields) field.removeAttribute('aria-invalid');
    return;
  }
  if (!control.note) {
    control.note = el('span', { class: 'field-note', role: 'status' });
    control.row.append(control.note);
  }
  control.note.textContent = text;
  control.note.dataset.kind = kind || 'info';
  for (const field of control.fields) {
    if (kind === 'invalid') field.setAttribute('aria-invalid', 'true');
    else field.removeAttribute('aria-invalid');
  }
}

// A number field whose text is no number ("1e") reads as empty; without
// this check the run would silently fall back to the default. The
// catalogue's step is the spinner's increment, not a rule: a value off it
// is sent.
export function checkControls() {
  let valid = true;
  const broken = (field) => field.validity.badInput || field.validity.rangeUnderflow || field.validity.rangeOverflow;
  for (const control of state.controls) {
    const bad = control.fields.find(broken);
    if (!bad) {
      if (control.note && control.note.dataset.kind === 'invalid') setFieldNote(control, null);
      continue;
    }
    valid = false;
    const text = bad.validity.badInput ? 'This is not a number.' : bad.validationMessage;
    setFieldNote(control, `${text} Nothing was sent; correct it or empty it for the default.`, 'invalid');
  }
  return valid;
}

export function resetParameters() {
  for (const control of state.controls) {
    control.write(defaultOf(control.parameter));
    setFieldNote(control, null);
  }
  writeURL();
}

// The values in force after the run come back with the results; the form
// takes them over, so that the next run starts from them, and says where
// they differ from what it held.
export function showReturnedValues(results, ownForm) {
  const body = ui.returned.tBodies[0];
  body.replaceChildren();
  const controls = new Map(ownForm ? state.controls.map((c) => [c.parameter.Name, c]) : []);
  let rows = 0;
  for (const result of results) {
    for (const [name, raw] of Object.entries(result.parameters)) {
      const value = String(raw);
      const control = controls.get(name);
      let shown = value;
      if (control && control.parameter.Type === 'time') shown = `${value} (${formatSeconds(parseInt(value, 10) || 0)})`;
      const label = control ? (control.parameter.Display || name) : name;
      body.append(el('tr', { 'data-name': name },
        el('th', { scope: 'row', title: name, text: label }),
        el('td', { text: shown })));
      if (control) {
        const before = control.read();
        control.write(value);
        const after = control.read();
        // The note stays until the field is edited: a later run that
        // keeps the value does not make the replacement less true.
        if (before !== null && before !== after) {
          setFieldNote(control, `The algorithm used ${after} in place of ${before}.`, 'replaced');
        }
      }
      rows += 1;
    }
  }
  if (rows === 0) {
    body.append(el('tr', { class: 'empty' }, el('td', { colspan: '2', text: 'No values returned.' })));
  }
}
