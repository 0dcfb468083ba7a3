// The map layers of the runs: routes, nodes (as DOM markers or on a
// canvas), snap lines, their stacking and highlighting.
import { el } from './Dom.js';
import { formatNumber, plural } from './Format.js';
import { state, ui } from './PageState.js';

// Above this many nodes per run, nodes are pixels on a canvas, not DOM
// markers; a search space is on a canvas whatever its size, so that it can
// be shown as it grew.
const DOM_NODE_LIMIT = 200;
const LABEL_NODE_LIMIT = 12;

export function drawRun(outcome, palette) {
  const run = {
    entry: outcome.entry, results: outcome.results, error: outcome.error || null, sent: outcome.sent || {},
    layer: L.layerGroup(), canvas: null, visible: true,
    palette, nodeCount: outcome.results.reduce((n, r) => n + r.nodeCount, 0), items: [],
  };
  // How many nodes the search settled, of which its result shows
  // searchNodes (sampled evenly in settle order when there were more).
  // Other results (landmarks, say) are drawn as before: few nodes as
  // markers with their labels.
  const isSearch = (result) => result.parameters['Settled nodes'] !== undefined;
  const settled = Number(outcome.results.map((r) => r.parameters['Settled nodes']).find((v) => v !== undefined));
  run.settled = Number.isFinite(settled) ? settled : null;
  run.searchNodes = outcome.results.filter(isSearch).reduce((n, r) => n + r.nodeCount, 0);
  const otherNodes = run.nodeCount - run.searchNodes;
  const permanentLabels = otherNodes <= LABEL_NODE_LIMIT;
  const canvasGroups = [];
  for (const result of outcome.results) {
    const useCanvas = isSearch(result) || otherNodes > DOM_NODE_LIMIT;
    const shown = { result, paths: [], markers: [], groups: [], pathItems: [], groupItems: [] };
    for (const path of result.paths) {
      const color = palette ? palette.path : path.color;
      const layer = drawPath(path, color, `${run.entry.name}: ${path.info || 'path'}`);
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
        canvasGroups.push({ color, coordinates: group.coordinates, order: group.order, world: group.world });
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

// Paths can take the keyboard's focus, so each is named.
function drawPath(path, color, name) {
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
  layer.on('add', () => {
    const element = layer.getElement();
    if (!element) return;
    element.setAttribute('role', 'img');
    element.setAttribute('aria-label', `${name} (${plural(path.points.length, 'point')})`);
  });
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
export function drawSnaps(run) {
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

export function showResult(run, shown, visible) {
  for (const layer of shown.paths.concat(shown.markers)) {
    if (visible) run.layer.addLayer(layer);
    else run.layer.removeLayer(layer);
  }
  for (const index of shown.groups) run.canvas.setGroupVisible(index, visible);
}

export function showRun(run, visible) {
  run.visible = visible;
  if (visible) run.layer.addTo(state.map);
  else run.layer.remove();
  restack();
}

// Larger search spaces go below smaller ones, so that every one shows,
// also after a run was hidden and shown again.
export function restack() {
  // By the nodes settled, not those shown: answers are sampled down to the
  // same number of nodes, and the search that settled more covers more.
  const size = (run) => (run.settled !== null ? run.settled : run.nodeCount);
  const order = [...state.runs].sort((a, b) => size(b) - size(a));
  for (const run of order) {
    const element = run.visible && run.canvas ? run.canvas.getElement() : null;
    if (!element) continue;
    element.dataset.key = run.entry.key;
    element.parentNode.appendChild(element);
  }
}

// Compared algorithms mostly find the same route; drawn alike, the last
// would hide the others. Each of k identical routes is dashed so that the
// k colours alternate along it.
const DASH_PX = 14;
export function interleaveIdenticalRoutes(runs) {
  const byRoute = new Map();
  for (const run of runs) {
    const shown = run.items.find((item) => item.paths.length);
    if (!shown) continue;
    const layer = shown.paths[0];
    if (!layer.getLatLngs) continue;
    const key = layer.getLatLngs().map((p) => `${p.lat.toFixed(6)},${p.lng.toFixed(6)}`).join(';');
    if (!byRoute.has(key)) byRoute.set(key, []);
    byRoute.get(key).push(layer);
  }
  for (const layers of byRoute.values()) {
    if (layers.length < 2) continue;
    layers.forEach((layer, index) => layer.setStyle({
      dashArray: `${DASH_PX} ${DASH_PX * (layers.length - 1)}`, dashOffset: String(-index * DASH_PX), lineCap: 'butt',
    }));
  }
}

// Hovering a legend line or a table row brings its layers forward and
// fades everything else on the map.
export function hoverHighlights(element, target) {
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

export function fitToResults() {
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
