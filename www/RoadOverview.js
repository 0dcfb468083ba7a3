// The road network itself, drawn faintly under everything, so that the map
// is never empty without tiles: the server's /road_overview (its arcs, one
// line per pair of nodes, fetched once). A server without it simply has no
// overview.
import { state } from './PageState.js';
import { worldX, worldY } from './WebMercator.js';

let overview = null; // { x, y, segments, count }

// The answer's numbers are differences, each from the one before: node
// positions in 1/Scale degrees, segments as the first node's step and the
// second node's offset from the first.
export function decodeOverview(data) {
  if (!data || !Array.isArray(data.Nodes) || !Array.isArray(data.Segments) || !(data.Scale > 0)) {
    throw new Error('The road overview lacks "Scale", "Nodes" or "Segments".');
  }
  const nodes = data.Nodes.length / 2;
  const x = new Float64Array(nodes);
  const y = new Float64Array(nodes);
  let lat = 0;
  let lon = 0;
  for (let i = 0; i < nodes; i += 1) {
    lat += data.Nodes[2 * i];
    lon += data.Nodes[2 * i + 1];
    y[i] = worldY(lat / data.Scale);
    x[i] = worldX(lon / data.Scale);
  }
  const count = data.Segments.length / 2;
  const segments = new Uint32Array(2 * count);
  let from = 0;
  for (let i = 0; i < count; i += 1) {
    from += data.Segments[2 * i];
    segments[2 * i] = from;
    segments[2 * i + 1] = from + data.Segments[2 * i + 1];
  }
  return { x, y, segments, count, nodes };
}

const RoadOverviewLayer = typeof L === 'undefined' || !L.ViewCanvasLayer ? null : L.ViewCanvasLayer.extend({
  options: { pane: 'tilePane', className: 'road-overview' },

  initialize(data) {
    this._data = data;
  },

  _draw(context, { width, height, scale, origin, started }) {
    const map = this._map;
    const { x, y, segments, count } = this._data;
    context.strokeStyle = 'rgba(70, 84, 96, 0.55)';
    context.lineWidth = this._zoom >= 16 ? 2 : 1;
    context.lineCap = 'round';
    context.beginPath();
    let drawn = 0;
    for (let i = 0; i < count; i += 1) {
      const a = segments[2 * i];
      const b = segments[2 * i + 1];
      const ax = x[a] * scale - origin.x;
      const ay = y[a] * scale - origin.y;
      const bx = x[b] * scale - origin.x;
      const by = y[b] * scale - origin.y;
      // Segments wholly off one side of the canvas are skipped.
      if ((ax < 0 && bx < 0) || (ay < 0 && by < 0) || (ax > width && bx > width) || (ay > height && by > height)) continue;
      // Nor are those shorter than a pixel: zoomed out, they are most.
      if (Math.abs(ax - bx) < 0.7 && Math.abs(ay - by) < 0.7) continue;
      context.moveTo(ax, ay);
      context.lineTo(bx, by);
      drawn += 1;
    }
    context.stroke();
    map.getContainer().dataset.overviewSegments = String(drawn);
    map.getContainer().dataset.overviewDrawMs = (performance.now() - started).toFixed(1);
  },
});

// A layer of its own for every map that shows the overview.
export function roadOverviewLayer() {
  return overview && RoadOverviewLayer ? new RoadOverviewLayer(overview) : null;
}

export async function loadRoadOverview() {
  if (!state.map) return;
  let response;
  try {
    response = await fetch('/road_overview', { cache: 'force-cache' });
  } catch {
    return; // the map works without it
  }
  if (!response.ok) return;
  try {
    overview = decodeOverview(await response.json());
  } catch {
    overview = null;
    return;
  }
  document.body.dataset.overview = String(overview.count);
  // Tiles show the roads already; the overview stands in where they are not
  // used or fail.
  if (!state.settings.tiles || state.map.getContainer().classList.contains('no-tiles')) showRoadOverview();
}

export function showRoadOverview() {
  if (!state.map || state.overviewLayer || !overview) return;
  state.overviewLayer = roadOverviewLayer();
  state.overviewLayer.addTo(state.map);
}
