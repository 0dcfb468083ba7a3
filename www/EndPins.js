// Source and target: their pins on the map and their text fields.
import { formatLatLon, parseLatLon } from './Format.js';
import { $, state, ui } from './PageState.js';
import { markStale } from './ResultsPanel.js';
import { requestRun, scheduleQuery } from './Requests.js';

// Arrow keys repeat; a marker moved by keyboard runs once it rests.
const KEYBOARD_DELAY_MS = 400;
const DRAG_RUN_MS = 300;

function endIcon(end) {
  return L.divIcon({
    className: 'end-marker end-' + end,
    html: `<span><b>${end === 'source' ? 'S' : 'T'}</b></span>`,
    iconSize: [28, 28],
    iconAnchor: [14, 34],
  });
}

export function endField(end) {
  return end === 'source' ? ui.sourceField : ui.targetField;
}

export function setNextEnd(end) {
  state.nextEnd = end;
  for (const radio of ui.nextEnd.querySelectorAll('input')) radio.checked = radio.value === end;
  ui.map.dataset.nextEnd = end;
}

export function placeEnd(end, latlng, run = true) {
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
    // While a pin is dragged a route on roads follows, a run at most every
    // DRAG_RUN_MS (each newer one supersedes the one in flight); the drop
    // runs at once, and only its run counts as a history entry.
    marker.on('dragstart', () => { state.dragging = true; });
    marker.on('drag', () => {
      state[end] = marker.getLatLng();
      showEndField(end);
      markStale();
      if (state.dragTimer || !state.routesFollowDrag) return;
      state.dragTimer = setTimeout(() => {
        state.dragTimer = null;
        if (state.dragging) requestRun();
      }, DRAG_RUN_MS);
    });
    marker.on('dragend', () => {
      state.dragging = false;
      clearTimeout(state.dragTimer);
      state.dragTimer = null;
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

export function readEndField(end) {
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

export function removeEnd(end) {
  if (state.endMarkers[end]) state.endMarkers[end].remove();
  state.endMarkers[end] = null;
  state[end] = null;
  endField(end).value = '';
}

export function clearEnds() {
  removeEnd('source');
  removeEnd('target');
  setNextEnd('source');
}

export function swapEnds() {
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
