/*
 * Sample front-end of the route-planning demonstrator.
 *
 * It reads the algorithm catalogue and the data's bounding box, builds a
 * form for the chosen algorithm, lets the user place source and target on
 * the map (or type them) and draws what the algorithm returns; several
 * algorithms can be run for the same ends and compared. An entry of the
 * catalogue that takes a single text called "input" (the JSON echo) gets a
 * text area of its own instead of a place in the algorithm chooser.
 *
 * Page settings and the demonstration's state live in the page's query
 * string, so that a link brings the same view back:
 *   ?tiles=URL-template   tile layer, e.g. https://tile.example/{z}/{x}/{y}.png
 *   ?tiles=none           no tiles, plain background
 *   ?attribution=TEXT     attribution shown for a custom tile layer
 *   ?algorithm=KEY        algorithm chosen at start
 *   ?source=LAT,LON  ?target=LAT,LON
 *   ?compare=KEY,KEY,...  algorithms compared for these ends
 *   ?p.NAME=VALUE         parameter values
 *   ?view=LAT,LON,ZOOM    map view
 *   ?timeout=SECONDS      how long a run may take before the page gives up
 */
import { el } from './Dom.js';
import { compactNumber, formatLatLon, formatNumber, formatSeconds, parseLatLon, plural, splitSeconds } from './Format.js';
import { drawChart } from './FunctionChart.js';
import { DEFAULT_TIMEOUT_S, OSM_ATTRIBUTION, readSettings } from './PageSettings.js';
import { RequestError, fetchBytes, fetchJSON, readCatalogue, readResultSet } from './ServerAnswers.js';

(function () {
  const ROAD_ATTRIBUTION = 'Road data ' + OSM_ATTRIBUTION;

  // The server refuses request heads above 16 KiB by closing the connection,
  // which the browser reports only as a network failure; say why beforehand.
  const MAX_URL_LENGTH = 16000;

  // Form changes are gathered for a moment so that a run of spinner clicks
  // costs one query, not one per click: the server runs queries one at a time.
  const RECALCULATE_DELAY_MS = 150;
  // Arrow keys repeat; a marker moved by keyboard runs once it rests.
  const KEYBOARD_DELAY_MS = 400;
  // The second click of a double-click follows within this time; until then
  // a click places nothing, so that a double-click only zooms.
  const DOUBLE_CLICK_MS = 250;
  // A server that is still ending the run the page just cancelled answers
  // "busy"; the latest query is tried again a few times before giving up.
  const BUSY_RETRIES = 2;
  const BUSY_RETRY_MS = 300;

  // Above this many nodes per run, nodes are pixels on a canvas, not DOM markers.
  const DOM_NODE_LIMIT = 200;
  const LABEL_NODE_LIMIT = 12;

  const METRICS = ['Length (m)', 'Travel time (s)', 'Settled nodes', 'Run time (ms)'];
  // Compared runs get colours of their own: the server may colour every
  // algorithm's search space alike.
  const COMPARE_COLORS = [
    { path: '#1f4e9c', nodes: '#7fa7e0' },
    { path: '#b3401a', nodes: '#f0a07a' },
    { path: '#2d7a2d', nodes: '#93cf86' },
    { path: '#7a2d8c', nodes: '#cf9ee0' },
    { path: '#8c6d00', nodes: '#e8cc6a' },
    { path: '#006d77', nodes: '#7fcfd6' },
  ];

  const $ = (id) => document.getElementById(id);

  const ui = {
    map: $('map'),
    hint: $('hint'),
    errors: $('errors'),
    algorithm: $('algorithm'),
    sourceField: $('source-field'),
    targetField: $('target-field'),
    nextEnd: $('next-end'),
    form: $('parameters'),
    timeout: $('timeout'),
    run: $('run'),
    cancel: $('cancel'),
    swap: $('swap'),
    clear: $('clear'),
    fit: $('fit'),
    copyLink: $('copy-link'),
    linkStatus: $('link-status'),
    status: $('status'),
    clearOffer: $('clear-offer'),
    resetParameters: $('reset-parameters'),
    compareCard: $('compare-card'),
    compareChoices: $('compare-choices'),
    compareRun: $('compare-run'),
    comparison: $('comparison'),
    legend: $('legend'),
    staleNote: $('stale-note'),
    returned: $('returned'),
    chart: $('chart'),
    echoCard: $('echo-card'),
    echoTitle: $('echo-title'),
    echoLabel: $('echo-label'),
    echoInput: $('echo-input'),
    echoSend: $('echo-send'),
    echoStatus: $('echo-status'),
    echoErrors: $('echo-errors'),
    echoOutput: $('echo-output'),
    footer: $('footer'),
  };

  const state = {
    settings: readSettings(window.location.search),
    algorithms: [],     // catalogue entries answered with result sets
    echo: null,         // the echo entry, if the catalogue has one
    current: null,      // chosen algorithm entry
    controls: [],       // one per parameter of the chosen algorithm
    source: null,       // L.LatLng
    target: null,
    nextEnd: 'source',  // which end the next map click places
    compare: { active: false, keys: [] },
    active: null,       // the run in flight
    queued: false,      // a newer run waits for the one in flight to end
    echoController: null,
    echoURL: null,
    recalcTimer: null,
    clickTimer: null,
    queryCount: 0,
    map: null,
    endMarkers: { source: null, target: null },
    runs: [],           // what is drawn: one entry per algorithm run
    roadAttribution: false,
    canvasDraws: 0,
  };

  // ---------------------------------------------------------------- helpers

  function isEcho(entry) {
    return entry.parameters.length === 1 &&
      entry.parameters[0].Name === 'input' &&
      entry.parameters[0].Type === 'string';
  }

  function sleep(ms, signal) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(resolve, ms);
      signal.addEventListener('abort', () => {
        clearTimeout(timer);
        reject(new DOMException('aborted', 'AbortError'));
      }, { once: true });
    });
  }

  // ----------------------------------------------------------------- errors

  // One message per channel: a newer problem of the same kind replaces the
  // older one, and a success of that kind removes it. The echo's messages
  // stand next to its card, all others above the form.
  function showError(channel, message, level) {
    clearError(channel);
    const close = el('button', { type: 'button', class: 'close', 'aria-label': 'Dismiss', text: '\u00d7' });
    const box = el('div', { class: 'message ' + (level || 'error'), 'data-channel': channel, role: 'alert' },
      el('span', { class: 'text', text: message }), close);
    close.addEventListener('click', () => box.remove());
    (channel === 'echo' ? ui.echoErrors : ui.errors).append(box);
  }

  function clearError(channel) {
    for (const box of document.querySelectorAll('.message')) {
      if (box.dataset.channel === channel) box.remove();
    }
  }

  // ------------------------------------------------------------- catalogue

  async function loadCatalogue() {
    try {
      const { data } = await fetchJSON('/algorithms_information');
      const entries = readCatalogue(data);
      clearError('catalogue');
      state.algorithms = entries.filter((entry) => !isEcho(entry));
      state.echo = entries.find(isEcho) || null;
      fillChooser();
      fillCompareChoices();
      setUpEcho();
    } catch (error) {
      showError('catalogue', error.message);
      ui.algorithm.replaceChildren(el('option', { text: 'No catalogue' }));
    }
  }

  function fillChooser() {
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

  function chooseAlgorithm(key) {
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
  function currentValues() {
    const values = {};
    for (const control of state.controls) {
      const value = control.read();
      if (value !== null) values[control.parameter.Name] = value;
    }
    return values;
  }

  // ------------------------------------------------------------------ form

  function buildForm(entry, values) {
    ui.form.replaceChildren();
    state.controls = [];
    if (!entry) return;
    if (entry.parameters.length === 0) {
      ui.form.append(el('p', { class: 'empty', text: 'This algorithm takes no parameters.' }));
    }
    for (const parameter of entry.parameters) {
      const control = makeControl(parameter);
      if (values && values[parameter.Name] !== undefined) control.write(values[parameter.Name]);
      state.controls.push(control);
      ui.form.append(control.row);
    }
  }

  function defaultOf(parameter) {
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
  function checkControls() {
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

  function resetParameters() {
    for (const control of state.controls) {
      control.write(defaultOf(control.parameter));
      setFieldNote(control, null);
    }
    writeURL();
  }

  // ------------------------------------------------------------------- map

  function setUpMap() {
    if (typeof window.L === 'undefined') {
      showError('leaflet', 'The map library could not be loaded (vendor/leaflet/leaflet.js). ' +
        'Run "npm ci" in the repository to install it.');
      ui.map.classList.add('no-map');
      ui.map.append(el('p', { class: 'no-map-text', text: 'No map library.' }));
      return;
    }
    const map = L.map(ui.map, { zoomSnap: 0.25, worldCopyJump: true });
    const view = state.settings.view;
    if (view) map.setView([view[0], view[1]], view[2]);
    else map.setView([20, 0], 2);
    state.map = map;
    if (state.settings.tiles) {
      const layer = L.tileLayer(state.settings.tiles, {
        maxZoom: 19, attribution: state.settings.attribution,
      });
      let reported = false;
      layer.on('tileerror', () => {
        if (reported) return;
        reported = true;
        ui.map.classList.add('no-tiles');
        showError('tiles', 'Map tiles could not be loaded; the map shows a plain background.', 'notice');
      });
      layer.addTo(map);
    } else {
      ui.map.classList.add('no-tiles');
    }
    map.on('click', onMapClick);
    map.on('dblclick', () => {
      if (state.clickTimer) clearTimeout(state.clickTimer.timer);
      state.clickTimer = null;
    });
    map.on('contextmenu', (event) => openEndMenu(event.latlng));
    map.on('moveend', () => writeURL());
  }

  // A click places the next end once it is clear that no second click of a
  // double-click follows; a second click far from the first is a click of
  // its own.
  function onMapClick(event) {
    const pending = state.clickTimer;
    if (pending) {
      clearTimeout(pending.timer);
      state.clickTimer = null;
      if (pending.point.distanceTo(event.containerPoint) < 10) return;
      placeEnd(state.nextEnd, pending.latlng);
    }
    const click = { latlng: event.latlng, point: event.containerPoint };
    click.timer = setTimeout(() => {
      state.clickTimer = null;
      placeEnd(state.nextEnd, click.latlng);
    }, DOUBLE_CLICK_MS);
    state.clickTimer = click;
  }

  function openEndMenu(latlng) {
    const menu = el('div', { class: 'end-menu', role: 'menu' });
    const popup = L.popup({ closeButton: false, className: 'end-menu-popup' });
    for (const end of ['source', 'target']) {
      const item = el('button', { type: 'button', role: 'menuitem', class: 'secondary', text: `Set as ${end}` });
      item.addEventListener('click', () => {
        state.map.closePopup(popup);
        placeEnd(end, latlng);
      });
      menu.append(item);
    }
    popup.setLatLng(latlng).setContent(menu).openOn(state.map);
    menu.querySelector('button').focus();
  }

  async function loadBoundingBox() {
    try {
      const { data } = await fetchJSON('/bounding_box');
      const min = data && data.Min;
      const max = data && data.Max;
      const numbers = [min && min.Latitude, min && min.Longitude, max && max.Latitude, max && max.Longitude];
      if (!numbers.every((n) => typeof n === 'number' && Number.isFinite(n))) {
        throw new RequestError('The bounding box answer lacks "Min" and "Max" positions.');
      }
      clearError('bounds');
      if (!state.map) return;
      const bounds = L.latLngBounds([min.Latitude, min.Longitude], [max.Latitude, max.Longitude]);
      L.rectangle(bounds, {
        className: 'data-bounds', color: '#5b6770', weight: 1.5, dashArray: '6 4',
        fill: true, fillColor: '#ffffff', fillOpacity: 0.35, interactive: false,
      }).addTo(state.map);
      // A view from the link wins over the data's extent.
      if (state.settings.view) return;
      if (bounds.getNorth() === bounds.getSouth() && bounds.getEast() === bounds.getWest()) {
        state.map.setView(bounds.getCenter(), 16);
      } else {
        state.map.fitBounds(bounds, { padding: [40, 40] });
      }
    } catch (error) {
      showError('bounds', error.message);
    }
  }

  function endIcon(end) {
    return L.divIcon({
      className: 'end-marker end-' + end,
      html: `<span><b>${end === 'source' ? 'S' : 'T'}</b></span>`,
      iconSize: [28, 28],
      iconAnchor: [14, 34],
    });
  }

  function endField(end) {
    return end === 'source' ? ui.sourceField : ui.targetField;
  }

  function setNextEnd(end) {
    state.nextEnd = end;
    for (const radio of ui.nextEnd.querySelectorAll('input')) radio.checked = radio.value === end;
    ui.map.dataset.nextEnd = end;
  }

  function placeEnd(end, latlng, run = true) {
    if (!state.map) return;
    const position = L.latLng(latlng.lat, latlng.lng);
    state[end] = position;
    let marker = state.endMarkers[end];
    if (marker) {
      marker.setLatLng(position);
    } else {
      const name = end === 'source' ? 'Source' : 'Target';
      marker = L.marker(position, {
        icon: endIcon(end), draggable: true, keyboard: true, zIndexOffset: 1000,
        title: `${name} (drag, or focus and use the arrow keys)`,
      }).addTo(state.map);
      marker.on('dragend', () => {
        state[end] = marker.getLatLng();
        showEndField(end);
        markStale();
        requestRun();
      });
      const element = marker.getElement();
      element.setAttribute('aria-label', `${name} pin: arrow keys move it, with Shift in larger steps`);
      element.addEventListener('keydown', (event) => moveEndByKey(end, event));
      state.endMarkers[end] = marker;
    }
    showEndField(end);
    if (end === 'source') setNextEnd('target');
    else if (!state.source) setNextEnd('source');
    markStale();
    if (run) requestRun();
  }

  function moveEndByKey(end, event) {
    const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    const step = steps[event.key];
    if (!step) return;
    event.preventDefault();
    event.stopPropagation();
    const pixels = event.shiftKey ? 40 : 8;
    const marker = state.endMarkers[end];
    const point = state.map.latLngToContainerPoint(marker.getLatLng()).add([step[0] * pixels, step[1] * pixels]);
    const position = state.map.containerPointToLatLng(point);
    marker.setLatLng(position);
    state[end] = position;
    showEndField(end);
    markStale();
    scheduleQuery(KEYBOARD_DELAY_MS);
  }

  function showEndField(end) {
    const field = endField(end);
    field.value = state[end] ? formatLatLon(state[end]) : '';
    field.removeAttribute('aria-invalid');
    setEndNote(end, null);
  }

  function setEndNote(end, text) {
    const note = $(end + '-note');
    note.textContent = text || '';
    note.hidden = !text;
  }

  function readEndField(end) {
    const field = endField(end);
    const { position, error } = parseLatLon(field.value);
    if (error) {
      field.setAttribute('aria-invalid', 'true');
      setEndNote(end, error);
      return;
    }
    field.removeAttribute('aria-invalid');
    setEndNote(end, null);
    if (!position) {
      removeEnd(end);
      markStale();
      return;
    }
    if (state[end] && state[end].lat === position.lat && state[end].lng === position.lng) return;
    placeEnd(end, position);
    if (!state.map.getBounds().contains(position)) state.map.panTo(position);
  }

  function removeEnd(end) {
    if (state.endMarkers[end]) state.endMarkers[end].remove();
    state.endMarkers[end] = null;
    state[end] = null;
    endField(end).value = '';
  }

  function clearEnds() {
    removeEnd('source');
    removeEnd('target');
    setNextEnd('source');
  }

  function swapEnds() {
    const { source, target } = state;
    if (!source && !target) return;
    for (const [end, position] of [['source', target], ['target', source]]) {
      if (position) {
        state[end] = position;
        if (state.endMarkers[end]) state.endMarkers[end].setLatLng(position);
        else placeEnd(end, position, false);
        showEndField(end);
      } else {
        removeEnd(end);
      }
    }
    setNextEnd(state.source ? 'target' : 'source');
    markStale();
    requestRun();
  }

  // ------------------------------------------------------------- URL state

  function writeURL() {
    const query = new URLSearchParams();
    if (state.settings.tilesParameter !== null) query.set('tiles', state.settings.tilesParameter);
    if (state.settings.attributionParameter !== null) query.set('attribution', state.settings.attributionParameter);
    if (state.current) query.set('algorithm', state.current.key);
    const coordinates = (p) => `${p.lat.toFixed(6)},${p.lng.toFixed(6)}`;
    if (state.source) query.set('source', coordinates(state.source));
    if (state.target) query.set('target', coordinates(state.target));
    if (state.compare.active) query.set('compare', state.compare.keys.join(','));
    for (const control of state.controls) {
      const value = control.read();
      if (value !== null) query.set('p.' + control.parameter.Name, value);
    }
    const timeout = Number(ui.timeout.value);
    if (Number.isFinite(timeout) && timeout > 0 && timeout !== DEFAULT_TIMEOUT_S) query.set('timeout', String(timeout));
    if (state.map) {
      const center = state.map.getCenter();
      query.set('view', `${center.lat.toFixed(5)},${center.lng.toFixed(5)},${state.map.getZoom()}`);
    }
    const url = window.location.pathname + '?' + query.toString().replace(/%2C/g, ',');
    window.history.replaceState(null, '', url);
  }

  async function copyLink() {
    writeURL();
    const link = window.location.href;
    try {
      await navigator.clipboard.writeText(link);
      ui.linkStatus.textContent = 'Link copied.';
    } catch {
      // Without clipboard access the link is offered for copying by hand.
      ui.linkStatus.replaceChildren(el('input', {
        type: 'text', readonly: true, value: link, class: 'link-text', 'aria-label': 'Link to this view',
      }));
      ui.linkStatus.querySelector('input').select();
    }
  }

  // ----------------------------------------------------------------- query

  function scheduleQuery(delay) {
    clearTimeout(state.recalcTimer);
    state.recalcTimer = setTimeout(requestRun, delay);
  }

  function cancelQuery(reason = 'superseded') {
    clearTimeout(state.recalcTimer);
    state.queued = false;
    if (state.active) state.active.abort(reason);
  }

  function parametersFor(entry) {
    // The chosen algorithm reads its own form; a compared one takes the
    // values of parameters it shares with it and its defaults otherwise.
    const values = currentValues();
    const result = {};
    for (const parameter of entry.parameters) {
      if (entry === state.current) {
        if (values[parameter.Name] !== undefined) result[parameter.Name] = values[parameter.Name];
      } else {
        result[parameter.Name] = values[parameter.Name] !== undefined ? values[parameter.Name] : defaultOf(parameter);
      }
    }
    return result;
  }

  function queryURL(entry) {
    const query = new URLSearchParams();
    if (state.source) {
      query.set('SourceLat', state.source.lat.toFixed(7));
      query.set('SourceLon', state.source.lng.toFixed(7));
    }
    if (state.target) {
      query.set('TargetLat', state.target.lat.toFixed(7));
      query.set('TargetLon', state.target.lng.toFixed(7));
    }
    for (const [name, value] of Object.entries(parametersFor(entry))) query.set(name, value);
    return '/' + encodeURIComponent(entry.key) + '?' + query.toString();
  }

  // Only one run is in flight at a time: the server works through queries one
  // after another. A newer request cancels the one in flight, whose answer
  // would be stale (the server then stops that run), and is sent once it has
  // ended; requests made meanwhile collapse into that one, so only the
  // latest state goes out.
  function requestRun() {
    clearTimeout(state.recalcTimer);
    if (state.active) {
      state.queued = true;
      state.active.abort('superseded');
      return;
    }
    startRun();
  }

  function runTimeoutSeconds() {
    const value = Number(ui.timeout.value);
    return Number.isFinite(value) && value > 0 ? value : DEFAULT_TIMEOUT_S;
  }

  async function fetchAnswer(url, run) {
    for (let attempt = 0; ; attempt += 1) {
      try {
        return await fetchBytes(url, run.controller.signal);
      } catch (error) {
        if (error.status !== 503 || attempt >= BUSY_RETRIES) throw error;
        run.note = 'the server is busy, trying again';
        await sleep(BUSY_RETRY_MS * (attempt + 1), run.controller.signal);
        run.note = '';
      }
    }
  }

  async function startRun() {
    state.queued = false;
    clearTimeout(state.recalcTimer);
    const entry = state.current;
    if (!entry) return;
    if (!state.source && !state.target) {
      setStatus('Click the map to place the source.');
      return;
    }
    if (!checkControls()) {
      setStatus('A parameter is not valid; nothing was sent.', 'failed');
      return;
    }
    const comparing = state.compare.active && state.compare.keys.length >= 2;
    const entries = comparing
      ? state.compare.keys.map((key) => state.algorithms.find((a) => a.key === key)).filter(Boolean)
      : [entry];
    const urls = entries.map(queryURL);
    const tooLong = urls.find((url) => url.length > MAX_URL_LENGTH);
    if (tooLong) {
      showError('query', `The query is too long to send (${tooLong.length} characters).`);
      return;
    }
    writeURL();
    ui.clearOffer.hidden = true;

    const run = { controller: new AbortController(), reason: null, started: performance.now(), name: entry.name, note: '' };
    run.abort = (reason) => {
      if (!run.reason) run.reason = reason;
      run.controller.abort();
    };
    state.active = run;
    const number = ++state.queryCount;
    const timeoutSeconds = runTimeoutSeconds();
    let limit = null;
    const showProgress = () => {
      const seconds = ((performance.now() - run.started) / 1000).toFixed(1);
      setStatus(`Running ${run.name}\u2026 ${seconds} s${run.note ? ' (' + run.note + ')' : ''}`, 'busy');
    };
    const ticker = setInterval(showProgress, 100);
    showProgress();
    ui.cancel.disabled = false;
    try {
      const outcomes = [];
      for (let i = 0; i < entries.length; i += 1) {
        run.name = comparing ? `${entries[i].name} (${i + 1} of ${entries.length})` : entries[i].name;
        showProgress();
        // Each request has the whole time-out.
        clearTimeout(limit);
        limit = setTimeout(() => run.abort('timeout'), timeoutSeconds * 1000);
        try {
          const answer = await fetchAnswer(urls[i], run);
          const results = await readResultSet(answer.bytes, urls[i].split('?')[0], run.controller.signal);
          outcomes.push({ entry: entries[i], results, received: answer.received });
        } catch (error) {
          // In a comparison, one algorithm's refusal (a time or settle limit,
          // say) is part of the picture: its row says so and the others run.
          if (!comparing || !(error instanceof RequestError) || error.status === undefined) throw error;
          outcomes.push({ entry: entries[i], results: [], received: performance.now(), error: error.message });
        }
      }
      const failed = outcomes.filter((o) => o.error);
      if (failed.length === outcomes.length) throw new RequestError(failed[0].error);
      clearError('query');
      showRuns(outcomes, comparing);
      const ms = Math.round(performance.now() - run.started);
      const count = outcomes.reduce((n, o) => n + o.results.length, 0);
      const refused = failed.length ? `; ${failed.length} refused` : '';
      setStatus(comparing
        ? `${entries.length} algorithms compared in ${ms} ms${refused} (query ${number}).`
        : `${count} result${count === 1 ? '' : 's'} in ${ms} ms (query ${number}).`, 'done');
    } catch (error) {
      const seconds = ((performance.now() - run.started) / 1000).toFixed(1);
      if (run.reason === 'superseded') {
        // the newer run reports
      } else if (run.reason === 'cancel') {
        setStatus(`Cancelled after ${seconds} s; source and target are kept.`, 'failed');
      } else if (run.reason === 'timeout') {
        showError('query', `${run.name} gave no answer within ${timeoutSeconds} s, so the page cancelled it ` +
          '(the time-out is set next to Run).');
        setStatus('The query timed out.', 'failed');
      } else if (error.name === 'AbortError') {
        setStatus('The query was stopped.', 'failed');
      } else {
        showError('query', error.message);
        setStatus('The query failed.', 'failed');
      }
    } finally {
      clearTimeout(limit);
      clearInterval(ticker);
      if (state.active === run) state.active = null;
      ui.cancel.disabled = state.active === null;
      if (state.queued) startRun();
    }
  }

  // --------------------------------------------------------------- results

  function clearResults() {
    for (const run of state.runs) run.layer.remove();
    state.runs = [];
    setStale(false);
    ui.legend.replaceChildren(el('li', { class: 'empty', text: 'No results yet.' }));
    ui.returned.tBodies[0].replaceChildren(
      el('tr', { class: 'empty' }, el('td', { colspan: '2', text: 'None yet.' })));
    ui.comparison.hidden = true;
    ui.fit.disabled = true;
    drawChart(ui.chart, []);
  }

  function markStale() {
    if (state.runs.length) setStale(true);
  }

  function setStale(stale) {
    ui.map.classList.toggle('results-stale', stale);
    ui.staleNote.hidden = !stale;
  }

  function showRuns(outcomes, comparing) {
    clearResults();
    state.runs = outcomes.map((outcome, index) => drawRun(outcome, comparing ? COMPARE_COLORS[index % COMPARE_COLORS.length] : null));
    for (const run of state.runs) run.layer.addTo(state.map);
    restack();
    drawLegend(comparing);
    const own = state.runs.find((run) => run.entry === state.current) || state.runs[0];
    showReturnedValues(own.results, own.entry === state.current);
    if (comparing) drawComparison();
    drawSnaps(state.runs.find((run) => !run.error) || state.runs[0]);
    ui.fit.disabled = false;
    drawChart(ui.chart, state.runs.flatMap((run) => run.results.filter((r) => r.samples.length)
      .map((r) => ({ info: comparing ? `${run.entry.name}: ${r.info}` : r.info, color: r.color, samples: r.samples }))));
    const roadData = outcomes.some((o) => o.results.some((r) =>
      'Length (m)' in r.parameters || 'Source snap (m)' in r.parameters || 'Target snap (m)' in r.parameters));
    // OpenStreetMap's tiles credit it already.
    const credited = state.settings.tiles && state.settings.attribution.includes('OpenStreetMap');
    if (roadData && !credited && !state.roadAttribution && state.map.attributionControl) {
      state.map.attributionControl.addAttribution(ROAD_ATTRIBUTION);
      state.roadAttribution = true;
    }
    const drawn = performance.now();
    document.body.dataset.lastRenderMs = String(Math.round(drawn - outcomes[outcomes.length - 1].received));
  }

  function drawRun(outcome, palette) {
    const run = {
      entry: outcome.entry, results: outcome.results, error: outcome.error || null,
      layer: L.layerGroup(), canvas: null, visible: true,
      palette, nodeCount: outcome.results.reduce((n, r) => n + r.nodeCount, 0), items: [],
    };
    const permanentLabels = run.nodeCount <= LABEL_NODE_LIMIT;
    const canvasGroups = [];
    const useCanvas = run.nodeCount > DOM_NODE_LIMIT;
    for (const result of outcome.results) {
      const shown = { result, paths: [], markers: [], groups: [], pathItems: [], groupItems: [] };
      for (const path of result.paths) {
        const color = palette ? palette.path : path.color;
        const layer = drawPath(path, color);
        const item = { layers: layer ? [layer] : [], groups: [] };
        if (layer) {
          run.layer.addLayer(layer);
          shown.paths.push(layer);
        }
        shown.pathItems.push({ path, color, item });
      }
      for (const group of result.groups) {
        const color = palette ? palette.nodes : group.color;
        const item = { layers: [], groups: [] };
        if (useCanvas) {
          item.groups.push(canvasGroups.length);
          shown.groups.push(canvasGroups.length);
          canvasGroups.push({ color, coordinates: group.coordinates });
        } else {
          for (let i = 0; i < group.coordinates.length; i += 2) {
            const marker = drawNode(group.labels ? group.labels[i / 2] : group.info, color, [group.coordinates[i], group.coordinates[i + 1]], permanentLabels);
            run.layer.addLayer(marker);
            shown.markers.push(marker);
            item.layers.push(marker);
          }
        }
        shown.groupItems.push({ group, color, item });
      }
      run.items.push(shown);
    }
    if (canvasGroups.length) {
      run.canvas = L.nodeCanvasLayer(canvasGroups, { className: 'node-canvas result-nodes' });
      run.canvas.on('drawn', (event) => {
        state.canvasDraws += 1;
        ui.map.dataset.canvasDraws = String(state.canvasDraws);
        ui.map.dataset.canvasNodes = String(event.nodes);
        ui.map.dataset.canvasDrawMs = event.ms.toFixed(1);
      });
      run.layer.addLayer(run.canvas);
    }
    return run;
  }

  function drawPath(path, color) {
    if (path.points.length === 0) return null;
    let layer;
    if (path.points.length === 1) {
      layer = L.circleMarker(path.points[0], {
        className: 'result-path', radius: 5, color, weight: 3, fillOpacity: 0.8,
      });
    } else {
      layer = L.polyline(path.points, {
        className: 'result-path', color, weight: 5, opacity: 0.9, lineJoin: 'round',
      });
    }
    if (path.info) layer.bindTooltip(el('span', { text: path.info }), { sticky: true });
    return layer;
  }

  function drawNode(info, color, position, permanentLabel) {
    // Labelled nodes are few and large; many unlabelled ones are small dots
    // that leave the route and the pins visible.
    const size = permanentLabel ? 16 : 10;
    const dot = el('span', {
      class: permanentLabel ? 'result-node-dot' : 'result-node-dot small', 'data-info': info, style: `background-color:${color}`,
    });
    const marker = L.marker(position, {
      icon: L.divIcon({ className: 'result-node', html: dot, iconSize: [size, size] }),
      keyboard: false, title: info, riseOnHover: true,
    });
    if (info) {
      marker.bindTooltip(el('span', { text: info }), {
        permanent: permanentLabel, direction: 'right', offset: [10, 0], className: 'node-label',
      });
    }
    return marker;
  }

  // From each pin a dashed line to the node it was snapped to: the first and
  // last node of the returned path.
  function drawSnaps(run) {
    const result = run.results.find((r) => r.paths.some((p) => p.points.length));
    if (!result) return;
    const path = result.paths.find((p) => p.points.length);
    const snaps = [['source', path.points[0], 'Source snap (m)'], ['target', path.points[path.points.length - 1], 'Target snap (m)']];
    for (const [end, snapped, name] of snaps) {
      const pin = state[end];
      if (!pin) continue;
      const reported = Number(run.results.map((r) => r.parameters[name]).find((v) => v !== undefined));
      const meters = Number.isFinite(reported) ? reported : pin.distanceTo(snapped);
      const text = `${end === 'source' ? 'Source' : 'Target'} snapped ${formatNumber(meters)} m`;
      run.layer.addLayer(L.polyline([pin, snapped], {
        className: `snap-line snap-${end}`, color: '#1f2a33', weight: 2, dashArray: '4 4', interactive: false,
      }));
      run.layer.addLayer(L.marker(snapped, {
        icon: L.divIcon({ className: `snap-label snap-label-${end}`, html: el('span', { text: `${formatNumber(meters)} m` }), iconSize: null }),
        interactive: false, keyboard: false, title: text, zIndexOffset: 500, // over result nodes, under the pins
      }));
    }
  }

  function drawLegend(comparing) {
    ui.legend.replaceChildren();
    for (const run of state.runs) {
      const list = comparing ? el('ul', { class: 'legend' }) : ui.legend;
      if (comparing) {
        const heading = el('li', { class: 'legend-run', 'data-run': run.entry.key },
          el('span', { class: 'swatch line', style: `background:${run.palette.path}` }),
          el('strong', { text: run.entry.name }), list);
        ui.legend.append(heading);
        hoverHighlights(heading, { layers: run.items.flatMap((s) => s.paths.concat(s.markers)), groups: run.items.flatMap((s) => s.groups), run });
      }
      if (run.results.length === 0) {
        list.append(el('li', { class: run.error ? 'empty run-error' : 'empty', text: run.error || 'The algorithm returned no results.' }));
      }
      for (const shown of run.items) {
        const { result } = shown;
        const counts = [];
        if (result.paths.length) counts.push(plural(result.paths.length, 'path'));
        if (result.nodeCount) counts.push(plural(result.nodeCount, 'node'));
        if (result.samples.length) counts.push(plural(result.samples.length, 'sample'));
        const toggle = el('input', { type: 'checkbox', checked: true, 'aria-label': `Show ${result.info || 'result'}` });
        toggle.addEventListener('change', () => showResult(run, shown, toggle.checked));
        const details = el('ul', { class: 'legend-items' });
        for (const { path, color, item } of shown.pathItems) {
          const line = el('li', { class: 'legend-group' },
            el('span', { class: 'swatch line', style: `background:${color}` }), path.info || 'path',
            el('span', { class: 'counts', text: ` (${plural(path.points.length, 'point')})` }));
          hoverHighlights(line, { ...item, run });
          details.append(line);
        }
        for (const { group, color, item } of shown.groupItems) {
          const count = group.coordinates.length / 2;
          // Unnamed nodes (a search space, typically) are named by their count.
          const line = el('li', { class: 'legend-group', 'data-count': count },
            el('span', { class: 'swatch dot', style: `background:${color}` }), group.info || plural(count, 'node'),
            group.info ? el('span', { class: 'counts', text: ` (${plural(count, 'node')})` }) : null);
          hoverHighlights(line, { ...item, run });
          details.append(line);
        }
        const line = el('li', { class: 'legend-result' },
          el('label', { class: 'legend-toggle' }, toggle,
            el('span', { class: 'swatch', style: `background:${comparing ? run.palette.path : result.color}` }),
            el('strong', { text: result.info || 'Result' })),
          counts.length ? el('span', { class: 'counts', text: ' \u2014 ' + counts.join(', ') }) : null,
          details.children.length ? details : null);
        hoverHighlights(line.firstChild, { layers: shown.paths.concat(shown.markers), groups: shown.groups, run });
        list.append(line);
      }
    }
  }

  function showResult(run, shown, visible) {
    for (const layer of shown.paths.concat(shown.markers)) {
      if (visible) run.layer.addLayer(layer);
      else run.layer.removeLayer(layer);
    }
    for (const index of shown.groups) run.canvas.setGroupVisible(index, visible);
  }

  function showRun(run, visible) {
    run.visible = visible;
    if (visible) run.layer.addTo(state.map);
    else run.layer.remove();
    restack();
  }

  // Larger search spaces go below smaller ones, so that every one shows,
  // also after a run was hidden and shown again.
  function restack() {
    const order = [...state.runs].sort((a, b) => b.nodeCount - a.nodeCount);
    for (const run of order) {
      const element = run.visible && run.canvas ? run.canvas.getElement() : null;
      if (element) element.parentNode.appendChild(element);
    }
  }

  // Hovering a legend line or a table row brings its layers forward and
  // fades everything else on the map.
  function hoverHighlights(element, target) {
    element.addEventListener('mouseenter', () => highlight(target));
    element.addEventListener('mouseleave', () => highlight(null));
    element.addEventListener('focusin', () => highlight(target));
    element.addEventListener('focusout', () => highlight(null));
  }

  function highlight(target) {
    ui.map.classList.toggle('highlighting', Boolean(target));
    for (const run of state.runs) {
      run.layer.eachLayer((layer) => {
        if (layer === run.canvas) return;
        const chosen = target && target.layers.includes(layer);
        const element = layer.getElement ? layer.getElement() : null;
        if (element) element.classList.toggle('highlighted', Boolean(chosen));
        if (chosen && layer.bringToFront) layer.bringToFront();
      });
      if (run.canvas) {
        // The highlighted run's canvas goes above the others'.
        const element = run.canvas.getElement();
        if (element) element.style.zIndex = target && target.run === run ? '1' : '';
        if (!target) run.canvas.setHighlight(null);
        else if (target.run === run && target.groups.length === 1) run.canvas.setHighlight(target.groups[0]);
        else if (target.run === run && target.groups.length > 1) run.canvas.setHighlight(null);
        else run.canvas.setHighlight(-1);
      }
    }
  }

  function fitToResults() {
    const bounds = L.latLngBounds([]);
    for (const run of state.runs) {
      if (!run.visible) continue;
      for (const result of run.results) {
        if (result.bounds) bounds.extend([[result.bounds.south, result.bounds.west], [result.bounds.north, result.bounds.east]]);
      }
    }
    for (const end of ['source', 'target']) if (state[end]) bounds.extend(state[end]);
    if (!bounds.isValid()) return;
    state.map.fitBounds(bounds, { padding: [30, 30], maxZoom: 18 });
  }

  // The values in force after the run come back with the results; the form
  // takes them over, so that the next run starts from them, and says where
  // they differ from what it held.
  function showReturnedValues(results, ownForm) {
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

  // ------------------------------------------------------------ comparison

  function fillCompareChoices() {
    ui.compareChoices.replaceChildren();
    ui.compareCard.hidden = state.algorithms.length < 2;
    const wanted = state.settings.compare.filter((key) => state.algorithms.some((a) => a.key === key));
    for (const entry of state.algorithms) {
      const box = el('input', { type: 'checkbox', value: entry.key, checked: wanted.includes(entry.key) });
      box.addEventListener('change', updateCompareButton);
      ui.compareChoices.append(el('label', { class: 'compare-choice', 'data-key': entry.key }, box, entry.name));
    }
    if (wanted.length >= 2) state.compare = { active: true, keys: wanted };
    updateCompareButton();
  }

  function chosenForComparison() {
    return [...ui.compareChoices.querySelectorAll('input:checked')].map((box) => box.value);
  }

  function updateCompareButton() {
    ui.compareRun.disabled = chosenForComparison().length < 2;
  }

  function metricOf(run, name) {
    for (const result of run.results) {
      if (result.parameters[name] !== undefined) return String(result.parameters[name]);
    }
    return null;
  }

  function noRoute(run) {
    const value = metricOf(run, 'No route');
    return value !== null && value !== 'false' && value !== '0';
  }

  function drawComparison() {
    ui.comparison.hidden = false;
    const head = el('tr', {}, el('th', { scope: 'col', text: 'Algorithm' }),
      ...METRICS.map((name) => el('th', { scope: 'col', text: name })));
    const values = METRICS.map((name) => state.runs.map((run) => {
      const number = Number(metricOf(run, name));
      return metricOf(run, name) === null || !Number.isFinite(number) ? null : number;
    }));
    const best = values.map((column) => {
      const numbers = column.filter((v) => v !== null);
      return numbers.length ? Math.min(...numbers) : null;
    });
    const rows = state.runs.map((run, index) => {
      if (run.error) {
        return el('tr', { 'data-key': run.entry.key, class: 'refused' },
          el('th', { scope: 'row' }, el('span', { class: 'swatch line', style: `background:${run.palette.path}` }), run.entry.name),
          el('td', { colspan: String(METRICS.length), class: 'run-error', text: run.error }));
      }
      const toggle = el('input', { type: 'checkbox', checked: true, 'aria-label': `Show ${run.entry.name}` });
      toggle.addEventListener('change', () => showRun(run, toggle.checked));
      const cells = METRICS.map((name, column) => {
        const value = values[column][index];
        if (name === 'Length (m)' && noRoute(run)) {
          return el('td', { class: 'no-route', text: 'no route', title: metricOf(run, 'No route') });
        }
        if (value === null) return el('td', { class: 'missing', text: '\u2013' });
        const isBest = value === best[column] && state.runs.length > 1;
        const ratio = !isBest && best[column] > 0 && (name === 'Settled nodes' || name === 'Run time (ms)')
          ? el('span', { class: 'ratio', text: `\u00d7${Number((value / best[column]).toPrecision(2))}` }) : null;
        return el('td', { class: isBest ? 'best' : null, 'data-value': value }, compactNumber(value), ratio);
      });
      const row = el('tr', { 'data-key': run.entry.key },
        el('th', { scope: 'row' }, el('label', { class: 'run-toggle' }, toggle,
          el('span', { class: 'swatch line', style: `background:${run.palette.path}` }), run.entry.name)),
        ...cells);
      hoverHighlights(row, { layers: run.items.flatMap((s) => s.paths.concat(s.markers)), groups: run.items.flatMap((s) => s.groups), run });
      return row;
    });
    ui.comparison.replaceChildren(
      el('caption', { text: 'Lowest value per column in bold; \u00d7 how many times the lowest.' }),
      el('thead', {}, head), el('tbody', {}, ...rows));
  }

  function setStatus(text, kind) {
    ui.status.textContent = text;
    ui.status.dataset.kind = kind || '';
  }

  // ------------------------------------------------------------------ echo

  function setUpEcho() {
    if (!state.echo) return;
    const parameter = state.echo.parameters[0];
    ui.echoCard.hidden = false;
    ui.echoTitle.textContent = state.echo.name;
    ui.echoLabel.textContent = parameter.Display || parameter.Name;
    if (parameter.DefaultValue) ui.echoInput.value = parameter.DefaultValue;
    ui.echoSend.addEventListener('click', sendEcho);
    ui.echoInput.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) sendEcho();
    });
    if (parameter.RecalculateOnChange === 'true') {
      ui.echoInput.addEventListener('change', sendEcho);
    }
  }

  async function sendEcho() {
    const entry = state.echo;
    const text = ui.echoInput.value;
    const url = '/' + encodeURIComponent(entry.key) + '?' +
      new URLSearchParams({ [entry.parameters[0].Name]: text }).toString();
    if (url.length > MAX_URL_LENGTH) {
      showError('echo', `The text is too long to send (${url.length} characters once encoded).`);
      return;
    }
    // Leaving the text area for the Send button fires both a change and a
    // click; the same text already on its way is not sent twice.
    if (state.echoController && state.echoURL === url) return;
    if (state.echoController) state.echoController.abort();
    const controller = new AbortController();
    state.echoController = controller;
    state.echoURL = url;
    ui.echoStatus.textContent = 'Sending\u2026';
    ui.echoOutput.classList.remove('invalid');
    try {
      const { text: answer, data } = await fetchJSON(url, controller.signal);
      if (controller !== state.echoController) return;
      clearError('echo');
      ui.echoOutput.textContent = JSON.stringify(data, null, 2);
      ui.echoStatus.textContent = `Echo received (${answer.length} characters).`;
    } catch (error) {
      if (error.name === 'AbortError' || controller !== state.echoController) return;
      showError('echo', error.message);
      ui.echoStatus.textContent = 'The echo failed.';
      ui.echoOutput.classList.add('invalid');
      ui.echoOutput.textContent = error.text !== undefined ? error.text : '';
    } finally {
      if (controller === state.echoController) state.echoController = null;
    }
  }

  // ------------------------------------------------------------- start-up

  function showFooter() {
    const tiles = state.settings.tiles ? state.settings.tiles : 'none';
    ui.footer.replaceChildren(
      el('span', { text: 'Tiles: ' }), el('code', { text: tiles }),
      el('span', { text: ' \u00b7 set with ?tiles=URL-template or ?tiles=none' }));
  }

  // Ends and the run from the link, once the form exists.
  function restoreFromLink() {
    const { source, target } = state.settings;
    if (source) placeEnd('source', source, false);
    if (target) placeEnd('target', target, false);
    if ((source || target) && state.current) requestRun();
    else setStatus('Click the map to place the source.');
  }

  ui.algorithm.addEventListener('change', () => chooseAlgorithm(ui.algorithm.value));
  ui.form.addEventListener('submit', (event) => { event.preventDefault(); requestRun(); });
  ui.run.addEventListener('click', () => {
    state.compare.active = false;
    requestRun();
  });
  ui.cancel.addEventListener('click', () => cancelQuery('cancel'));
  ui.swap.addEventListener('click', swapEnds);
  ui.fit.addEventListener('click', fitToResults);
  ui.copyLink.addEventListener('click', copyLink);
  ui.clear.addEventListener('click', () => {
    cancelQuery('cancel');
    clearEnds();
    clearResults();
    clearError('query');
    setStatus('Click the map to place the source.');
    writeURL();
    ui.clearOffer.hidden = state.controls.length === 0;
  });
  ui.resetParameters.addEventListener('click', () => {
    resetParameters();
    ui.clearOffer.hidden = true;
  });
  ui.compareRun.addEventListener('click', () => {
    state.compare = { active: true, keys: chosenForComparison() };
    requestRun();
  });
  for (const end of ['source', 'target']) {
    const field = endField(end);
    field.addEventListener('change', () => readEndField(end));
    field.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        readEndField(end);
      }
    });
  }
  ui.nextEnd.addEventListener('change', (event) => setNextEnd(event.target.value));
  ui.timeout.value = String(state.settings.timeout);
  ui.timeout.addEventListener('change', () => writeURL());

  showFooter();
  setUpMap();
  setNextEnd('source');
  loadCatalogue().then(() => loadBoundingBox()).then(() => restoreFromLink()).finally(() => {
    document.body.dataset.ready = 'true';
  });
})();
