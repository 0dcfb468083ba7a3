/*
 * Sample front-end of the route-planning demonstrator.
 *
 * It reads the algorithm catalogue and the data's bounding box, builds a
 * form for the chosen algorithm, lets the user place source and target on
 * the map and draws what the algorithm returns. An entry of the catalogue
 * that takes a single text called "input" (the JSON echo) gets a text area of
 * its own instead of a place in the algorithm chooser.
 *
 * Page settings come from the page's own query string:
 *   ?tiles=URL-template   tile layer, e.g. https://tile.example/{z}/{x}/{y}.png
 *   ?tiles=none           no tiles, plain background
 *   ?attribution=TEXT     attribution shown for a custom tile layer
 *   ?algorithm=KEY        algorithm chosen at start
 */
(function () {
  'use strict';

  const OSM_TILES = 'https://tile.openstreetmap.org/{z}/{x}/{y}.png';
  const OSM_ATTRIBUTION =
    '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors';

  // The server refuses request heads above 16 KiB by closing the connection,
  // which the browser reports only as a network failure; say why beforehand.
  const MAX_URL_LENGTH = 16000;

  // Form changes are gathered for a moment so that a run of spinner clicks
  // costs one query, not one per click: the server runs queries one at a time.
  const RECALCULATE_DELAY_MS = 150;

  const $ = (id) => document.getElementById(id);

  const ui = {
    map: $('map'),
    errors: $('errors'),
    algorithm: $('algorithm'),
    form: $('parameters'),
    run: $('run'),
    swap: $('swap'),
    clear: $('clear'),
    status: $('status'),
    legend: $('legend'),
    returned: $('returned'),
    chart: $('chart'),
    echoCard: $('echo-card'),
    echoTitle: $('echo-title'),
    echoLabel: $('echo-label'),
    echoInput: $('echo-input'),
    echoSend: $('echo-send'),
    echoStatus: $('echo-status'),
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
    queryController: null,
    echoController: null,
    echoURL: null,
    recalcTimer: null,
    queryCount: 0,
    map: null,
    endMarkers: { source: null, target: null },
    resultLayer: null,
  };

  // ---------------------------------------------------------------- helpers

  function readSettings(search) {
    const query = new URLSearchParams(search);
    let tiles = query.has('tiles') ? query.get('tiles').trim() : OSM_TILES;
    if (tiles === '' || tiles.toLowerCase() === 'none') tiles = null;
    let attribution = '';
    if (query.has('attribution')) attribution = escapeHTML(query.get('attribution'));
    else if (tiles === OSM_TILES) attribution = OSM_ATTRIBUTION;
    return { tiles, attribution, algorithm: query.get('algorithm') };
  }

  function escapeHTML(text) {
    const span = document.createElement('span');
    span.textContent = text;
    return span.innerHTML;
  }

  function el(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (name === 'text') node.textContent = value;
      else node.setAttribute(name, value === true ? '' : String(value));
    }
    for (const child of children) {
      if (child !== null && child !== undefined) {
        node.append(child instanceof Node ? child : String(child));
      }
    }
    return node;
  }

  function svg(tag, attributes) {
    const node = document.createElementNS('http://www.w3.org/2000/svg', tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      node.setAttribute(name, String(value));
    }
    return node;
  }

  // Colours arrive as six hex digits without "#"; anything else is drawn grey
  // rather than handed to the style engine unchecked.
  function cssColor(text) {
    return /^[0-9A-Fa-f]{6}$/.test(String(text)) ? '#' + text : '#808080';
  }

  function splitSeconds(total) {
    const t = Math.max(0, Math.floor(Number(total) || 0));
    return { h: Math.floor(t / 3600), m: Math.floor((t % 3600) / 60), s: t % 60 };
  }

  function formatSeconds(total) {
    const { h, m, s } = splitSeconds(total);
    const parts = [];
    if (h) parts.push(h + 'h');
    if (m) parts.push(m + 'm');
    if (s || parts.length === 0) parts.push(s + 's');
    return parts.join(' ');
  }

  function formatNumber(value) {
    if (!Number.isFinite(value)) return String(value);
    if (value !== 0 && (Math.abs(value) >= 1e6 || Math.abs(value) < 1e-3)) {
      return value.toExponential(2);
    }
    return String(Number(value.toPrecision(4)));
  }

  function isEcho(entry) {
    return entry.parameters.length === 1 &&
      entry.parameters[0].Name === 'input' &&
      entry.parameters[0].Type === 'string';
  }

  // ----------------------------------------------------------------- errors

  // One message per channel: a newer problem of the same kind replaces the
  // older one, and a success of that kind removes it.
  function showError(channel, message, level) {
    clearError(channel);
    const close = el('button', { type: 'button', class: 'close', 'aria-label': 'Dismiss', text: '\u00d7' });
    const box = el('div', { class: 'message ' + (level || 'error'), 'data-channel': channel, role: 'alert' },
      el('span', { class: 'text', text: message }), close);
    close.addEventListener('click', () => box.remove());
    ui.errors.append(box);
  }

  function clearError(channel) {
    for (const box of ui.errors.querySelectorAll('.message')) {
      if (box.dataset.channel === channel) box.remove();
    }
  }

  class RequestError extends Error {}

  // Fetches a path of the server and returns its answer as text and as
  // parsed JSON. Every failure becomes a RequestError with a message meant
  // for the page, except an abort, which the caller asked for.
  async function fetchJSON(url, signal) {
    const name = url.split('?')[0];
    let response;
    try {
      response = await fetch(url, { signal, cache: 'no-store' });
    } catch (error) {
      if (error.name === 'AbortError') throw error;
      throw new RequestError(`The request to ${name} failed: the server could not be reached (${error.message}).`);
    }
    let text;
    try {
      text = await response.text();
    } catch (error) {
      if (error.name === 'AbortError') throw error;
      throw new RequestError(`The answer from ${name} broke off (${error.message}).`);
    }
    if (!response.ok) {
      const detail = text.trim() ? ': ' + text.trim().slice(0, 200) : '';
      throw new RequestError(`${name} answered with status ${response.status} ${response.statusText}${detail}`);
    }
    let data;
    try {
      data = JSON.parse(text);
    } catch (error) {
      const failure = new RequestError(`The answer from ${name} is not valid JSON (${error.message}).`);
      failure.text = text;
      throw failure;
    }
    return { text, data };
  }

  // ------------------------------------------------------------- catalogue

  function readCatalogue(data) {
    if (!data || !Array.isArray(data.Algorithms)) {
      throw new RequestError('The algorithm catalogue has no "Algorithms" list.');
    }
    return data.Algorithms.map((entry) => {
      if (!entry || typeof entry.Key !== 'string') {
        throw new RequestError('An entry of the algorithm catalogue has no "Key".');
      }
      const parameters = (Array.isArray(entry.Parameter) ? entry.Parameter : [])
        .map((p, position) => ({ ...p, position }))
        // "Index" orders the inputs; equal indices keep the catalogue's order.
        .sort((a, b) => ((parseInt(a.Index, 10) || 0) - (parseInt(b.Index, 10) || 0)) ||
          (a.position - b.position));
      return { key: entry.Key, name: entry.Name || entry.Key, parameters };
    });
  }

  async function loadCatalogue() {
    try {
      const { data } = await fetchJSON('/algorithms_information');
      const entries = readCatalogue(data);
      clearError('catalogue');
      state.algorithms = entries.filter((entry) => !isEcho(entry));
      state.echo = entries.find(isEcho) || null;
      fillChooser();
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
    ui.run.disabled = false;
    ui.swap.disabled = false;
    ui.clear.disabled = false;
    chooseAlgorithm(ui.algorithm.value);
  }

  function chooseAlgorithm(key) {
    state.current = state.algorithms.find((entry) => entry.key === key) || null;
    cancelQuery();
    clearResults();
    buildForm(state.current);
    if (state.source || state.target) runQuery();
    else setStatus('Click the map to place the source.');
  }

  // ------------------------------------------------------------------ form

  function buildForm(entry) {
    ui.form.replaceChildren();
    state.controls = [];
    if (!entry) return;
    if (entry.parameters.length === 0) {
      ui.form.append(el('p', { class: 'empty', text: 'This algorithm takes no parameters.' }));
    }
    for (const parameter of entry.parameters) {
      const control = makeControl(parameter);
      state.controls.push(control);
      ui.form.append(control.row);
    }
  }

  function makeControl(parameter) {
    const id = 'param-' + String(parameter.Name).replace(/[^A-Za-z0-9_-]/g, '_');
    const row = el('div', { class: 'param param-' + parameter.Type, 'data-param': parameter.Name });
    const label = el('label', { for: id, text: parameter.Display || parameter.Name, title: parameter.Name });
    const initial = parameter.DefaultValue !== undefined ? String(parameter.DefaultValue) : '';
    let read;
    let write;
    let input;

    switch (parameter.Type) {
      case 'bool': {
        input = el('input', { type: 'checkbox', id });
        read = () => (input.checked ? 'true' : 'false');
        write = (value) => { input.checked = value === 'true'; };
        row.append(input, label);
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
        break;
      }
      default: {
        input = el('input', { type: 'text', id });
        read = () => input.value;
        write = (value) => { input.value = value; };
        row.append(label, input);
      }
    }

    write(initial);
    if (parameter.RecalculateOnChange === 'true') {
      row.addEventListener('change', scheduleQuery);
    }
    return { parameter, row, read, write };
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
    const map = L.map(ui.map, { zoomSnap: 0.25, worldCopyJump: true }).setView([20, 0], 2);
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
    state.resultLayer = L.layerGroup().addTo(map);
    map.on('click', (event) => placeEnd(state.nextEnd, event.latlng));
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

  function placeEnd(end, latlng, run = true) {
    if (!state.map) return;
    state[end] = latlng;
    let marker = state.endMarkers[end];
    if (marker) {
      marker.setLatLng(latlng);
    } else {
      marker = L.marker(latlng, {
        icon: endIcon(end), draggable: true, keyboard: false, zIndexOffset: 1000,
        title: (end === 'source' ? 'Source' : 'Target') + ' (drag to move)',
      }).addTo(state.map);
      marker.on('dragend', () => {
        state[end] = marker.getLatLng();
        runQuery();
      });
      state.endMarkers[end] = marker;
    }
    state.nextEnd = end === 'source' ? 'target' : 'source';
    if (run) runQuery();
  }

  function clearEnds() {
    for (const end of ['source', 'target']) {
      if (state.endMarkers[end]) state.endMarkers[end].remove();
      state.endMarkers[end] = null;
      state[end] = null;
    }
    state.nextEnd = 'source';
  }

  function swapEnds() {
    const { source, target } = state;
    if (!source && !target) return;
    for (const [end, position] of [['source', target], ['target', source]]) {
      if (position) {
        state[end] = position;
        if (state.endMarkers[end]) state.endMarkers[end].setLatLng(position);
        else placeEnd(end, position, false);
      } else if (state.endMarkers[end]) {
        state.endMarkers[end].remove();
        state.endMarkers[end] = null;
        state[end] = null;
      }
    }
    state.nextEnd = state.source ? 'target' : 'source';
    runQuery();
  }

  // ----------------------------------------------------------------- query

  function scheduleQuery() {
    clearTimeout(state.recalcTimer);
    state.recalcTimer = setTimeout(runQuery, RECALCULATE_DELAY_MS);
  }

  function cancelQuery() {
    clearTimeout(state.recalcTimer);
    if (state.queryController) state.queryController.abort();
    state.queryController = null;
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
    for (const control of state.controls) {
      const value = control.read();
      if (value !== null) query.set(control.parameter.Name, value);
    }
    return '/' + encodeURIComponent(entry.key) + '?' + query.toString();
  }

  // The request that a newer one supersedes is aborted: its answer would be
  // stale, and the server works through queries one after another.
  async function runQuery() {
    clearTimeout(state.recalcTimer);
    const entry = state.current;
    if (!entry) return;
    if (!state.source && !state.target) {
      setStatus('Click the map to place the source.');
      return;
    }
    const url = queryURL(entry);
    if (url.length > MAX_URL_LENGTH) {
      showError('query', `The query is too long to send (${url.length} characters).`);
      return;
    }
    if (state.queryController) state.queryController.abort();
    const controller = new AbortController();
    state.queryController = controller;
    const number = ++state.queryCount;
    const started = performance.now();
    setStatus(`Running ${entry.name}\u2026`, 'busy');
    try {
      const { data } = await fetchJSON(url, controller.signal);
      if (controller !== state.queryController) return;
      const results = readResults(data);
      clearError('query');
      drawResults(results);
      const ms = Math.round(performance.now() - started);
      setStatus(`${results.length} result${results.length === 1 ? '' : 's'} in ${ms} ms (query ${number}).`, 'done');
    } catch (error) {
      if (error.name === 'AbortError') return;
      if (controller !== state.queryController) return;
      showError('query', error.message);
      setStatus('The query failed.', 'failed');
    } finally {
      if (controller === state.queryController) state.queryController = null;
    }
  }

  function readResults(data) {
    if (!data || !Array.isArray(data.ResultSet)) {
      throw new RequestError('The answer has no "ResultSet" list.');
    }
    const position = (p) => (p && Number.isFinite(p.Lat) && Number.isFinite(p.Lon) ? [p.Lat, p.Lon] : null);
    return data.ResultSet.map((result) => ({
      info: String(result.Info ?? ''),
      color: cssColor(result.Color),
      paths: (Array.isArray(result.Pathes) ? result.Pathes : []).map((path) => ({
        info: String(path.Info ?? ''),
        color: cssColor(path.Color),
        points: (Array.isArray(path.Nodes) ? path.Nodes : []).map(position).filter(Boolean),
      })),
      nodes: (Array.isArray(result.Nodes) ? result.Nodes : []).map((node) => ({
        info: String(node.Info ?? ''),
        color: cssColor(node.Color),
        position: position(node.Pos),
      })).filter((node) => node.position),
      samples: (Array.isArray(result.Function) ? result.Function : [])
        .filter((s) => s && Number.isFinite(s.X) && Number.isFinite(s.Y))
        .map((s) => ({ x: s.X, y: s.Y })),
      parameters: result.Parameter && typeof result.Parameter === 'object' ? result.Parameter : {},
    }));
  }

  // --------------------------------------------------------------- results

  function clearResults() {
    if (state.resultLayer) state.resultLayer.clearLayers();
    ui.legend.replaceChildren(el('li', { class: 'empty', text: 'No results yet.' }));
    ui.returned.tBodies[0].replaceChildren(
      el('tr', { class: 'empty' }, el('td', { colspan: '2', text: 'None yet.' })));
    drawChart([]);
  }

  function drawResults(results) {
    clearResults();
    ui.legend.replaceChildren();
    if (results.length === 0) {
      ui.legend.append(el('li', { class: 'empty', text: 'The algorithm returned no results.' }));
    }
    const permanentLabels = results.reduce((n, r) => n + r.nodes.length, 0) <= 12;
    for (const result of results) {
      for (const path of result.paths) drawPath(path);
      for (const node of result.nodes) drawNode(node, permanentLabels);
      const counts = [];
      if (result.paths.length) counts.push(`${result.paths.length} path${result.paths.length === 1 ? '' : 's'}`);
      if (result.nodes.length) counts.push(`${result.nodes.length} node${result.nodes.length === 1 ? '' : 's'}`);
      if (result.samples.length) counts.push(`${result.samples.length} samples`);
      const details = el('ul', { class: 'legend-items' });
      for (const path of result.paths) {
        details.append(el('li', {}, el('span', { class: 'swatch line', style: `background:${path.color}` }), path.info || 'path'));
      }
      for (const node of result.nodes) {
        details.append(el('li', {}, el('span', { class: 'swatch dot', style: `background:${node.color}` }), node.info || 'node'));
      }
      ui.legend.append(el('li', { class: 'legend-result' },
        el('span', { class: 'swatch', style: `background:${result.color}` }),
        el('strong', { text: result.info || 'Result' }),
        counts.length ? el('span', { class: 'counts', text: ' \u2014 ' + counts.join(', ') }) : null,
        details.children.length ? details : null));
    }
    showReturnedValues(results);
    drawChart(results.filter((r) => r.samples.length).map((r) => ({ info: r.info, color: r.color, samples: r.samples })));
  }

  function tooltipContent(text) {
    return el('span', { text });
  }

  function drawPath(path) {
    if (!state.resultLayer || path.points.length === 0) return;
    let layer;
    if (path.points.length === 1) {
      layer = L.circleMarker(path.points[0], {
        className: 'result-path', radius: 5, color: path.color, weight: 3, fillOpacity: 0.8,
      });
    } else {
      layer = L.polyline(path.points, {
        className: 'result-path', color: path.color, weight: 5, opacity: 0.9, lineJoin: 'round',
      });
    }
    if (path.info) layer.bindTooltip(tooltipContent(path.info), { sticky: true });
    layer.addTo(state.resultLayer);
  }

  function drawNode(node, permanentLabel) {
    if (!state.resultLayer) return;
    const dot = el('span', { class: 'result-node-dot', 'data-info': node.info, style: `background-color:${node.color}` });
    const marker = L.marker(node.position, {
      icon: L.divIcon({ className: 'result-node', html: dot, iconSize: [16, 16] }),
      keyboard: false, title: node.info, riseOnHover: true,
    });
    if (node.info) {
      marker.bindTooltip(tooltipContent(node.info), {
        permanent: permanentLabel, direction: 'right', offset: [10, 0], className: 'node-label',
      });
    }
    marker.addTo(state.resultLayer);
  }

  // The values in force after the run come back with the results; the form
  // takes them over, so that the next run starts from them.
  function showReturnedValues(results) {
    const body = ui.returned.tBodies[0];
    body.replaceChildren();
    const controls = new Map(state.controls.map((c) => [c.parameter.Name, c]));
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
        if (control) control.write(value);
        rows += 1;
      }
    }
    if (rows === 0) {
      body.append(el('tr', { class: 'empty' }, el('td', { colspan: '2', text: 'No values returned.' })));
    }
  }

  function drawChart(series) {
    ui.chart.replaceChildren();
    if (series.length === 0) {
      ui.chart.append(el('p', { class: 'empty', text: 'No function samples.' }));
      return;
    }
    const width = 320;
    const height = 150;
    const margin = { left: 46, right: 10, top: 10, bottom: 26 };
    const all = series.flatMap((s) => s.samples);
    let [xmin, xmax] = [Math.min(...all.map((p) => p.x)), Math.max(...all.map((p) => p.x))];
    let [ymin, ymax] = [Math.min(...all.map((p) => p.y)), Math.max(...all.map((p) => p.y))];
    if (xmin === xmax) { xmin -= 0.5; xmax += 0.5; }
    if (ymin === ymax) { ymin -= 0.5; ymax += 0.5; }
    const sx = (x) => margin.left + ((x - xmin) / (xmax - xmin)) * (width - margin.left - margin.right);
    const sy = (y) => height - margin.bottom - ((y - ymin) / (ymax - ymin)) * (height - margin.top - margin.bottom);

    const chart = svg('svg', { viewBox: `0 0 ${width} ${height}`, class: 'function-chart', role: 'img' });
    const axis = { stroke: '#9aa3ab', 'stroke-width': 1 };
    chart.append(svg('line', { x1: margin.left, y1: sy(ymin), x2: width - margin.right, y2: sy(ymin), ...axis }));
    chart.append(svg('line', { x1: margin.left, y1: sy(ymin), x2: margin.left, y2: margin.top, ...axis }));
    const label = (x, y, text, anchor) => {
      const t = svg('text', { x, y, 'text-anchor': anchor, class: 'tick' });
      t.textContent = text;
      chart.append(t);
    };
    label(margin.left, height - 8, formatNumber(xmin), 'start');
    label(width - margin.right, height - 8, formatNumber(xmax), 'end');
    label(margin.left - 5, sy(ymin), formatNumber(ymin), 'end');
    label(margin.left - 5, sy(ymax) + 9, formatNumber(ymax), 'end');

    for (const s of series) {
      const group = svg('g', { class: 'series', 'data-info': s.info });
      const title = svg('title');
      title.textContent = s.info;
      group.append(title);
      if (s.samples.length > 1) {
        group.append(svg('polyline', {
          points: s.samples.map((p) => `${sx(p.x).toFixed(1)},${sy(p.y).toFixed(1)}`).join(' '),
          fill: 'none', stroke: s.color, 'stroke-width': 2, 'stroke-linejoin': 'round',
        }));
      }
      for (const p of s.samples.length <= 40 ? s.samples : []) {
        group.append(svg('circle', { cx: sx(p.x).toFixed(1), cy: sy(p.y).toFixed(1), r: 2.5, fill: s.color }));
      }
      chart.append(group);
    }
    ui.chart.append(chart);
    if (series.length > 1 || series[0].info) {
      const keys = el('ul', { class: 'chart-keys' });
      for (const s of series) {
        keys.append(el('li', {}, el('span', { class: 'swatch line', style: `background:${s.color}` }), s.info));
      }
      ui.chart.append(keys);
    }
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

  ui.algorithm.addEventListener('change', () => chooseAlgorithm(ui.algorithm.value));
  ui.form.addEventListener('submit', (event) => { event.preventDefault(); runQuery(); });
  ui.run.addEventListener('click', () => runQuery());
  ui.swap.addEventListener('click', swapEnds);
  ui.clear.addEventListener('click', () => {
    cancelQuery();
    clearEnds();
    clearResults();
    clearError('query');
    setStatus('Click the map to place the source.');
  });

  showFooter();
  setUpMap();
  loadCatalogue().then(() => loadBoundingBox()).finally(() => {
    document.body.dataset.ready = 'true';
  });
})();
