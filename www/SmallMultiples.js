// The second layout of a comparison: a small map per algorithm, side by
// side, all showing the same area, so that search spaces that would cover
// one another on one map are seen whole. They follow the main map's view
// and each other's, and the animation drives their nodes as well.
import { el } from './Dom.js';
import { state, ui } from './PageState.js';
import { roadOverviewLayer } from './RoadOverview.js';
import { drawClosedRoadsOn } from './Closures.js';

const multiples = { maps: [], syncing: false };

export function smallMultiplesShown() {
  return multiples.maps.length > 0;
}

export function hideSmallMultiples() {
  for (const { map, run } of multiples.maps) {
    map.remove();
    run.smallCanvas = null;
    run.smallPaths = [];
  }
  multiples.maps = [];
  ui.multiples.replaceChildren();
  ui.multiples.hidden = true;
  ui.map.classList.remove('behind-multiples');
}

export function showSmallMultiples(runs) {
  hideSmallMultiples();
  if (!state.map || runs.length < 2) return;
  ui.multiples.hidden = false;
  ui.map.classList.add('behind-multiples');
  ui.multiples.style.setProperty('--columns', String(runs.length <= 2 ? runs.length : 2));
  for (const run of runs) {
    const holder = el('div', { class: 'multiple-map', 'aria-hidden': 'true' });
    const cell = el('figure', { class: 'multiple', 'data-key': run.entry.key },
      el('figcaption', {}, el('span', { class: 'swatch line', style: `background:${run.palette.path}` }), run.entry.name,
        el('span', { class: 'counts', text: run.settled !== null ? ` \u2014 ${run.settled.toLocaleString('en')} settled` : '' })),
      holder);
    ui.multiples.append(cell);
    const map = L.map(holder, { zoomControl: false, attributionControl: false, keyboard: false, zoomSnap: 0.25 });
    map.setView(state.map.getCenter(), state.map.getZoom(), { animate: false });
    const overview = roadOverviewLayer();
    if (overview) overview.addTo(map);
    drawClosedRoadsOn(map);
    run.smallPaths = [];
    for (const item of run.items) {
      for (const path of item.pathItems) {
        if (path.path.points.length < 2) continue;
        const line = L.polyline(path.path.points, { className: 'result-path small-path', color: run.palette.path, weight: 4, interactive: false });
        line.addTo(map);
        run.smallPaths.push(line);
      }
    }
    const groups = run.items.flatMap((item) => item.groupItems.map(({ group, color }) => ({ color, coordinates: group.coordinates, order: group.order, world: group.world })));
    run.smallCanvas = groups.length ? L.nodeCanvasLayer(groups, { className: 'node-canvas small-nodes' }).addTo(map) : null;
    for (const end of ['source', 'target']) {
      if (state[end]) L.circleMarker(state[end], { className: `small-end small-${end}`, radius: 5, weight: 2, color: '#fff', fillColor: end === 'source' ? '#00796b' : '#a22223', fillOpacity: 1, interactive: false }).addTo(map);
    }
    map.on('move', () => follow(map));
    multiples.maps.push({ map, run });
  }
  // Their size is known once they are in the page.
  requestAnimationFrame(() => {
    for (const { map } of multiples.maps) map.invalidateSize({ animate: false });
    fitAll();
  });
}

function fitAll() {
  const bounds = L.latLngBounds([]);
  for (const { run } of multiples.maps) {
    for (const result of run.results) {
      if (result.bounds) bounds.extend([[result.bounds.south, result.bounds.west], [result.bounds.north, result.bounds.east]]);
    }
  }
  for (const end of ['source', 'target']) if (state[end]) bounds.extend(state[end]);
  if (!bounds.isValid()) return;
  multiples.syncing = true;
  for (const { map } of multiples.maps) map.fitBounds(bounds, { padding: [12, 12], maxZoom: 18, animate: false });
  multiples.syncing = false;
}

// One map moved by the user moves the others to the same view.
function follow(source) {
  if (multiples.syncing) return;
  multiples.syncing = true;
  for (const { map } of multiples.maps) {
    if (map !== source) map.setView(source.getCenter(), source.getZoom(), { animate: false });
  }
  multiples.syncing = false;
}
