// Roads closed live: in the "close roads" mode a click on a road closes the
// segment under it (both directions' arcs, as the server's /roadSegment
// names them) and a click on a closed one reopens it. The closed arcs are
// the `closures` parameter of every query, in the page's address too; a
// change runs the shown algorithms again.
import { RequestError, fetchJSON } from './ServerAnswers.js';
import { setStatus, state, ui } from './PageState.js';
import { clearError, showError } from './Messages.js';
import { markStale } from './ResultsPanel.js';
import { requestRun } from './Requests.js';
import { recordRun } from './UrlState.js';

// The catalogue's name of the parameter; the form shows no field for it.
export const CLOSURES = 'closures';
// A click farther than this from the segment the server found is on no road.
const PICK_PIXELS = 20;

// arc id -> its item as sent ("12", or "12:2.5" for a slowed arc from a link)
const closed = new Map();
// The segments drawn, by their arcs: { arcs, from, to, layer }.
const segments = new Map();
let layer = null;

export function closuresOffered() {
  return state.algorithms.some(takesClosures);
}

export function takesClosures(entry) {
  return entry.parameters.some((p) => p.Name === CLOSURES);
}

// The closed set as the query parameter and the address write it.
export function closuresText() {
  return [...closed.values()].join(',');
}

export function setUpClosures() {
  const offered = closuresOffered();
  ui.closures.hidden = !offered;
  if (!offered) setClosingRoads(false);
  ui.closeRoads.addEventListener('click', () => setClosingRoads(!state.closingRoads));
  ui.reopenRoads.addEventListener('click', () => {
    if (closed.size === 0) return;
    closed.clear();
    changed();
  });
  showCount();
}

export function setClosingRoads(on) {
  state.closingRoads = Boolean(on);
  ui.closeRoads.setAttribute('aria-pressed', String(state.closingRoads));
  ui.closeRoads.textContent = state.closingRoads ? 'Done closing roads' : 'Close roads';
  ui.map.classList.toggle('closing-roads', state.closingRoads);
  if (state.closingRoads) setStatus('Click a road to close it; click a closed road to reopen it.');
}

// The closed set from a link or a history entry; their segments are asked
// for and drawn once the server answers.
export function restoreClosures(items) {
  closed.clear();
  for (const item of items) closed.set(item.arc, item.text);
  showCount();
  return drawSegmentsOfClosed();
}

async function drawSegmentsOfClosed() {
  clearSegments();
  if (closed.size === 0 || !state.map) return;
  const asked = closuresText();
  try {
    const { data } = await fetchJSON(`/roadSegment?arcs=${[...closed.keys()].join(',')}`);
    if (!data || !Array.isArray(data.Segments)) throw new RequestError('The /roadSegment answer has no "Segments" list.');
    if (asked !== closuresText()) return; // changed meanwhile; drawn by that change
    clearSegments();
    for (const segment of data.Segments) addSegment(segment);
    clearError('closures');
  } catch (error) {
    // Ids the server does not know would refuse every query: the roads are
    // reopened, and the page says so.
    if (error.status === 400) {
      closed.clear();
      changed();
      showError('closures', `${error.message}; the closed roads of the link were reopened.`, 'notice');
    } else {
      showError('closures', error.message);
    }
  }
}

// A click in the "close roads" mode (or "Close the road here" from the
// menu): the segment under it changes state.
export async function toggleRoadAt(latlng) {
  let data;
  try {
    ({ data } = await fetchJSON(`/roadSegment?lat=${latlng.lat.toFixed(7)}&lng=${latlng.lng.toFixed(7)}`));
    if (!data || !Array.isArray(data.Arcs) || !isPosition(data.From) || !isPosition(data.To)) {
      throw new RequestError('The /roadSegment answer lacks "Arcs", "From" or "To".');
    }
    clearError('closures');
  } catch (error) {
    if (error.status === 404) setStatus('No road near the click: click on a road to close it.', 'failed');
    else showError('closures', error.message);
    return;
  }
  // Measured on the screen as it is now: the map may have moved meanwhile.
  const point = state.map.latLngToContainerPoint(latlng);
  const from = state.map.latLngToContainerPoint(data.From);
  const to = state.map.latLngToContainerPoint(data.To);
  if (distanceToSegment(point, from, to) > PICK_PIXELS) {
    setStatus('No road under the click: zoom in, or click on a road to close it.', 'failed');
    return;
  }
  const wasClosed = data.Arcs.some((arc) => closed.has(arc));
  for (const arc of data.Arcs) {
    if (wasClosed) closed.delete(arc);
    else closed.set(arc, String(arc));
  }
  if (!wasClosed) addSegment(data);
  changed();
}

// The drawing, the count and the address follow the closed set; the shown
// algorithms run again for it (their completion records the address).
function changed() {
  for (const [key, segment] of segments) {
    if (!segment.arcs.some((arc) => closed.has(arc))) {
      segment.layer.remove();
      segments.delete(key);
    }
  }
  showCount();
  if ((state.source || state.target) && state.current) {
    markStale();
    requestRun();
  } else {
    recordRun();
  }
}

function showCount() {
  const arcs = `${closed.size} arc${closed.size === 1 ? '' : 's'}`;
  ui.map.dataset.closedArcs = String(closed.size);
  ui.reopenRoads.hidden = closed.size === 0;
  ui.closuresStatus.textContent = closed.size === 0 ? 'No road closed.'
    : segments.size === 0 ? `${arcs} closed.`
      : `${segments.size} road${segments.size === 1 ? '' : 's'} closed (${arcs}).`;
}

function isPosition(p) {
  return Array.isArray(p) && p.length === 2 && p.every(Number.isFinite);
}

function distanceToSegment(p, a, b) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length = dx * dx + dy * dy;
  const t = length === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

function closedLayer() {
  if (!layer) {
    if (!state.map.getPane('closedRoads')) state.map.createPane('closedRoads').style.zIndex = 450;
    layer = L.layerGroup().addTo(state.map);
  }
  return layer;
}

// A closed segment: a dashed red line and a cross at its middle; a slowed
// one (from a link) the same line without the cross.
function addSegment(segment) {
  const key = [...segment.Arcs].sort((a, b) => a - b).join(',');
  if (segments.has(key) || !state.map) return;
  const items = segment.Arcs.filter((arc) => closed.has(arc)).map((arc) => closed.get(arc));
  const slowedOnly = items.length > 0 && items.every((item) => item.includes(':'));
  const group = L.layerGroup();
  L.polyline([segment.From, segment.To], {
    pane: 'closedRoads', className: slowedOnly ? 'slowed-road' : 'closed-road',
    color: slowedOnly ? '#c77800' : '#c62828', weight: 6, opacity: 0.9, dashArray: '8 6', interactive: false,
  }).addTo(group);
  if (!slowedOnly) {
    const middle = [(segment.From[0] + segment.To[0]) / 2, (segment.From[1] + segment.To[1]) / 2];
    L.marker(middle, {
      pane: 'closedRoads', interactive: false, keyboard: false,
      icon: L.divIcon({ className: 'closed-road-cross', html: '<span aria-hidden="true">\u2715</span>', iconSize: [18, 18] }),
    }).addTo(group);
  }
  group.addTo(closedLayer());
  segments.set(key, { arcs: [...segment.Arcs], from: segment.From, to: segment.To, layer: group });
  showCount();
}

function clearSegments() {
  for (const segment of segments.values()) segment.layer.remove();
  segments.clear();
}

// The closed roads on another map (a small map of the comparison): the
// line alone, at the small maps' scale.
export function drawClosedRoadsOn(map) {
  for (const segment of segments.values()) {
    L.polyline([segment.from, segment.to], {
      className: 'small-closed-road', color: '#c62828', weight: 4, dashArray: '6 4', interactive: false,
    }).addTo(map);
  }
}
