// A stand-in for the route-planning server, for the browser test where that
// program is not built: it serves a document root and answers the
// catalogue (with the demonstration's entries marked, a note on A*), the
// bounding box, the road overview and the shortest-path algorithms' queries
// on a lattice of "roads" over Monaco, in the server's compact JSON forms
// (the ResultSet document, {"Error": "..."} refusals), the reference check
// included. Its answers are generated, not routed: what the page does with
// them is what is tested.

import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { freePort } from './BrowserHarness.mjs';

export const MONACO = { minLat: 43.7247, minLon: 7.409, maxLat: 43.7519, maxLon: 7.4398 };
const STEP_LAT = 0.0005;
const STEP_LON = 0.0007;
const MAX_SNAP_M = 500;
const SPEED_M_PER_S = 13.9;

const boolParameter = (name, label, value) =>
  ({ Type: 'bool', Name: name, Display: label, DefaultValue: value, RecalculateOnChange: 'true' });
const PARAMETERS = [
  { Type: 'int', Name: 'maxSettled', Display: 'limit on settled nodes (0: none)', DefaultValue: '0',
    RecalculateOnChange: 'true', MinValue: '0', Step: '1000' },
  boolParameter('searchSpace', 'show the settled nodes', 'true'),
  boolParameter('travelTime', 'fastest route (off: shortest)', 'true'),
  boolParameter('checkReference', 'check against the reference (Dijkstra)', 'false'),
];
// What the route-planning server lists beside its own algorithms, marked as
// the demonstration's, and its note on A*.
const DEMONSTRATION = [
  { Key: 'halloWorldServlet', Name: 'Hello World!', Demonstration: true, Parameter: [
    { Type: 'int', Name: 'anInt', Display: 'some integer value', DefaultValue: '42', RecalculateOnChange: 'true' }] },
  { Key: 'jsonservlet', Name: 'JSON Texteingabe', Demonstration: true, Parameter: [
    { Type: 'string', Name: 'input', Display: 'JSON text', DefaultValue: '{}', RecalculateOnChange: 'false' }] },
];
export const ASTAR_NOTE = 'For travel times the stand-in\'s A* bound is weak.';
const ALGORITHMS = [
  ['dijkstra', 'Dijkstra'],
  ['astar', 'A*'],
  ['bidirectionalDijkstra', 'Bidirectional Dijkstra'],
  ['contractionHierarchies', 'Contraction hierarchies'],
  ['alt', 'ALT (A* with landmarks)'],
  ['customizableContractionHierarchies', 'Customizable contraction hierarchies'],
];
const TYPES = { '.html': 'text/html', '.js': 'application/javascript', '.css': 'text/css', '.png': 'image/png' };

function meters(a, b) {
  const rad = Math.PI / 180;
  const dLat = (b.lat - a.lat) * rad;
  const dLon = (b.lon - a.lon) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * rad) * Math.cos(b.lat * rad) * Math.sin(dLon / 2) ** 2;
  return 2 * 6371000 * Math.asin(Math.sqrt(h));
}

function snap(position) {
  const i = Math.round((Math.min(Math.max(position.lat, MONACO.minLat), MONACO.maxLat) - MONACO.minLat) / STEP_LAT);
  const j = Math.round((Math.min(Math.max(position.lon, MONACO.minLon), MONACO.maxLon) - MONACO.minLon) / STEP_LON);
  return { i, j, lat: MONACO.minLat + i * STEP_LAT, lon: MONACO.minLon + j * STEP_LON };
}

function node(i, j) {
  return { i, j, lat: MONACO.minLat + i * STEP_LAT, lon: MONACO.minLon + j * STEP_LON };
}

function lattice() {
  const nodes = [];
  const rows = Math.floor((MONACO.maxLat - MONACO.minLat) / STEP_LAT);
  const columns = Math.floor((MONACO.maxLon - MONACO.minLon) / STEP_LON);
  for (let i = 0; i <= rows; i += 1) for (let j = 0; j <= columns; j += 1) nodes.push(node(i, j));
  return nodes;
}
const ALL = lattice();

// The lattice's streets in the server's overview form: node positions and
// segments as differences from the one before.
function overview() {
  const rows = Math.floor((MONACO.maxLat - MONACO.minLat) / STEP_LAT) + 1;
  const columns = Math.floor((MONACO.maxLon - MONACO.minLon) / STEP_LON) + 1;
  const scale = 100000;
  const nodes = [];
  let lat = 0;
  let lon = 0;
  for (const n of ALL) {
    const a = Math.round(n.lat * scale);
    const b = Math.round(n.lon * scale);
    nodes.push(a - lat, b - lon);
    lat = a;
    lon = b;
  }
  const segments = [];
  let previous = 0;
  for (let i = 0; i < rows; i += 1) {
    for (let j = 0; j < columns; j += 1) {
      const from = i * columns + j;
      for (const to of [j + 1 < columns ? from + 1 : null, i + 1 < rows ? from + columns : null]) {
        if (to === null) continue;
        segments.push(from - previous, to - from);
        previous = from;
      }
    }
  }
  return { Scale: scale, Nodes: nodes, Segments: segments };
}
const OVERVIEW = overview();

// Which lattice nodes each algorithm "settles": the shapes their searches
// are known for.
function settled(key, s, t, path) {
  const d = Math.max(meters(s, t), 60);
  switch (key) {
    case 'dijkstra': return ALL.filter((n) => meters(n, s) <= d * 1.05);
    case 'astar': return ALL.filter((n) => meters(n, s) + meters(n, t) <= d * 1.25);
    case 'alt': return ALL.filter((n) => meters(n, s) + meters(n, t) <= d * 1.08);
    case 'bidirectionalDijkstra': return ALL.filter((n) => Math.min(meters(n, s), meters(n, t)) <= d * 0.55);
    default: return path.filter((_, index) => index % 2 === 0);
  }
}

function answer(key, name, query) {
  const read = (prefix) => {
    const lat = Number(query.get(prefix + 'Lat'));
    const lon = Number(query.get(prefix + 'Lon'));
    return query.has(prefix + 'Lat') && Number.isFinite(lat) && Number.isFinite(lon) ? { lat, lon } : null;
  };
  const source = read('Source');
  const target = read('Target');
  // One end alone has no route: the empty result set, as the demonstration server answers.
  if (!source || !target) return [200, { ResultSet: [] }];
  const s = snap(source);
  const t = snap(target);
  for (const [end, position, snapped] of [['Source', source, s], ['Target', target, t]]) {
    const distance = meters(position, snapped);
    if (distance > MAX_SNAP_M) {
      return [422, { Error: `${end} position ${position.lat}, ${position.lon} is ${Math.round(distance)} m from the nearest road (at most ${MAX_SNAP_M} m)` }];
    }
  }
  const path = [];
  for (let i = s.i; i !== t.i; i += Math.sign(t.i - s.i)) path.push(node(i, s.j));
  for (let j = s.j; j !== t.j; j += Math.sign(t.j - s.j)) path.push(node(t.i, j));
  path.push(node(t.i, t.j));
  let length = 0;
  for (let k = 1; k < path.length; k += 1) length += meters(path[k - 1], path[k]);
  let space = settled(key, s, t, path);
  const maxSettled = Number(query.get('maxSettled')) || 0;
  const stopped = maxSettled > 0 && space.length > maxSettled;
  if (stopped) space = space.slice(0, maxSettled);
  const showSpace = query.get('searchSpace') !== 'false';
  const found = stopped
    ? { 'No route': `The limit of ${maxSettled} settled nodes was reached before the shortest path was known.` }
    : { 'Length (m)': length.toFixed(1), 'Travel time (s)': (length / SPEED_M_PER_S).toFixed(1) };
  // Every stand-in algorithm routes the same lattice path, which is the reference.
  const reference = query.get('checkReference') === 'true' && !stopped
    ? { 'Reference length (m)': length.toFixed(1), 'Reference travel time (s)': (length / SPEED_M_PER_S).toFixed(1), Exact: 'true' }
    : {};
  const result = {
    Info: name,
    Color: '2F6FB0',
    Pathes: stopped ? [] : [{ Info: 'Route', Color: 'A22223', Coordinates: path.flatMap((n) => [n.lat, n.lon]) }],
    Nodes: showSpace && space.length ? [{ Info: 'Settled', Color: '7FA7E0', Coordinates: space.flatMap((n) => [n.lat, n.lon]) }] : [],
    Function: [],
    Parameter: {
      ...found,
      ...reference,
      'Settled nodes': String(space.length),
      'Run time (ms)': (space.length / 2000 + 0.05).toFixed(3),
      'Source snap (m)': meters(source, s).toFixed(1),
      'Target snap (m)': meters(target, t).toFixed(1),
    },
  };
  // ALT marks its landmarks in a result of their own: the lattice's corners.
  const corners = [node(0, 0), node(0, ALL[ALL.length - 1].j), ALL[ALL.length - 1 - ALL[ALL.length - 1].j], ALL[ALL.length - 1]];
  const landmarks = {
    Info: 'Landmarks', Color: '4664AA', Pathes: [], Function: [], Parameter: {},
    Nodes: corners.map((n, i) => ({ Info: `L${i + 1}`, Color: '4664AA', Coordinates: [n.lat, n.lon] })),
  };
  return [200, { ResultSet: key === 'alt' ? [result, landmarks] : [result] }];
}

export async function startStandIn(port, documentRoot) {
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const json = (status, body) => {
      const text = JSON.stringify(body);
      response.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
      response.end(text);
    };
    if (url.pathname === '/algorithms_information') {
      const algorithms = ALGORITHMS.map(([Key, Name]) => ({
        Key, Name, Parameter: PARAMETERS,
        ...(Key === 'astar' ? { Notes: [{ When: { travelTime: 'true' }, Text: ASTAR_NOTE }] } : {}),
      }));
      return json(200, { Algorithms: algorithms.concat(DEMONSTRATION) });
    }
    if (url.pathname === '/road_overview') return json(200, OVERVIEW);
    if (url.pathname === '/bounding_box') {
      return json(200, {
        Min: { Latitude: MONACO.minLat, Longitude: MONACO.minLon },
        Max: { Latitude: MONACO.maxLat, Longitude: MONACO.maxLon },
      });
    }
    const algorithm = ALGORITHMS.find(([key]) => url.pathname === '/' + key);
    if (algorithm) return json(...answer(algorithm[0], algorithm[1], url.searchParams));
    const file = normalize(decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
    if (file.includes('..')) return json(404, { Error: 'not found' });
    try {
      const bytes = await readFile(join(documentRoot, file));
      response.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'text/plain', 'Content-Length': bytes.length });
      response.end(bytes);
    } catch {
      json(404, { Error: `no file ${file}` });
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return server;
}

// The stand-in over `documentRoot` on a free loopback port, closed when the
// test ends.
export async function startStandInFor(t, documentRoot) {
  const port = await freePort();
  const standIn = await startStandIn(port, documentRoot);
  t.after(() => new Promise((done) => {
    standIn.closeAllConnections();
    standIn.close(done);
  }));
  return { port, base: `http://127.0.0.1:${port}`, against: 'the stand-in lattice over Monaco (no ROUTE_SERVER)' };
}
