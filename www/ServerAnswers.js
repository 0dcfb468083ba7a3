// Requests to the server and what its answers mean to the page: the
// catalogue, and result sets read into paths and node groups.
import { cssColor, plural } from './Format.js';

// Beyond this many differently named node groups in one result, nodes are
// grouped by colour alone.
const MAX_NODE_GROUPS = 40;
// Above this size an answer is parsed off the page's thread (a compact answer
// of 100,000 nodes is about 2 MB).
const LARGE_ANSWER_BYTES = 500000;

export class RequestError extends Error {}

// Fetches a path of the server and returns its answer's text. Every failure
// becomes a RequestError with a message meant for the page, except an
// abort, which the caller asked for. A refusal with a JSON body
// {"Error": "..."} shows the server's own words.
export async function fetchText(url, signal) {
  return fetchAnswer(url, signal, false);
}

// The same for a result set: its bytes, if the answer is not a refusal.
export async function fetchBytes(url, signal) {
  return fetchAnswer(url, signal, true);
}

async function fetchAnswer(url, signal, asBytes) {
  const name = url.split('?')[0];
  let response;
  try {
    response = await fetch(url, { signal, cache: 'no-store' });
  } catch (error) {
    if (error.name === 'AbortError') throw error;
    throw new RequestError(`The request to ${name} failed: the server could not be reached (${error.message}).`);
  }
  let text;
  let bytes;
  try {
    if (asBytes && response.ok) bytes = await response.arrayBuffer();
    else text = await response.text();
  } catch (error) {
    if (error.name === 'AbortError') throw error;
    throw new RequestError(`The answer from ${name} broke off (${error.message}).`);
  }
  const received = performance.now();
  if (bytes) return { bytes, received };
  if (!response.ok) {
    let failure;
    try {
      const body = JSON.parse(text);
      if (body && typeof body.Error === 'string') {
        failure = new RequestError(`${name}: ${body.Error} (status ${response.status})`);
      }
    } catch {
      // not the JSON form; the raw text follows
    }
    if (!failure) {
      const detail = text.trim() ? ': ' + text.trim().slice(0, 200) : '';
      failure = new RequestError(`${name} answered with status ${response.status} ${response.statusText}${detail}`);
    }
    failure.status = response.status;
    throw failure;
  }
  return { text, received };
}

export function parseJSON(text, name) {
  try {
    return JSON.parse(text);
  } catch (error) {
    const failure = new RequestError(`The answer from ${name} is not valid JSON (${error.message}).`);
    failure.text = text;
    throw failure;
  }
}

// The answer of a path as text and as parsed JSON.
export async function fetchJSON(url, signal) {
  const { text, received } = await fetchText(url, signal);
  return { text, data: parseJSON(text, url.split('?')[0]), received };
}

// Reads a result set from the bytes of fetchBytes; a large one in a worker,
// so that the page stays responsive (its status counts on, Cancel works)
// while a million nodes are parsed. Bytes and the worker's typed arrays
// move between the threads without a copy.
export function readResultSet(bytes, name, signal) {
  if (bytes.byteLength < LARGE_ANSWER_BYTES || typeof Worker === 'undefined') {
    return Promise.resolve(readResults(parseJSON(new TextDecoder().decode(bytes), name)));
  }
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./AnswerWorker.js', import.meta.url), { type: 'module' });
    const stop = () => {
      worker.terminate();
      reject(new DOMException('aborted', 'AbortError'));
    };
    signal.addEventListener('abort', stop, { once: true });
    worker.onmessage = ({ data }) => {
      signal.removeEventListener('abort', stop);
      worker.terminate();
      if (data.error !== undefined) reject(new RequestError(data.error));
      else resolve(data.results);
    };
    worker.onerror = (event) => {
      signal.removeEventListener('abort', stop);
      worker.terminate();
      reject(new RequestError(`The answer from ${name} could not be read (${event.message}).`));
    };
    worker.postMessage({ bytes, name }, [bytes]);
  });
}

export function readCatalogue(data) {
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
    // Notes say where the algorithm is known to be weak, for which values.
    const notes = (Array.isArray(entry.Notes) ? entry.Notes : [])
      .filter((note) => note && typeof note.Text === 'string')
      .map((note) => ({ when: note.When && typeof note.When === 'object' ? note.When : {}, text: note.Text }));
    return { key: entry.Key, name: entry.Name || entry.Key, parameters, notes, demonstration: entry.Demonstration === true };
  });
}

// Both forms of the document are read: the indented one (a node object
// each, paths of {"Lat","Lon"}) and the compact one (runs of nodes and paths
// as "Coordinates" lists). Nodes are gathered into groups of one name and
// colour while reading: a search space of a million nodes then is a few
// arrays, not a million objects.
export function readResults(data) {
  if (!data || !Array.isArray(data.ResultSet)) {
    throw new RequestError('The answer has no "ResultSet" list.');
  }
  const position = (p) => (p && Number.isFinite(p.Lat) && Number.isFinite(p.Lon) ? [p.Lat, p.Lon] : null);
  const pairs = (list) => {
    const points = [];
    for (let i = 0; i + 1 < list.length; i += 2) {
      if (Number.isFinite(list[i]) && Number.isFinite(list[i + 1])) points.push([list[i], list[i + 1]]);
    }
    return points;
  };
  return data.ResultSet.map((result) => {
    const bounds = { south: 90, west: 180, north: -90, east: -180 };
    const extend = (south, west, north, east) => {
      bounds.south = Math.min(bounds.south, south);
      bounds.west = Math.min(bounds.west, west);
      bounds.north = Math.max(bounds.north, north);
      bounds.east = Math.max(bounds.east, east);
    };
    const groups = new Map();
    // Neighbours in the list mostly share their group: it is looked up
    // only when name or colour change.
    let group = null;
    let lastInfo;
    let lastColor;
    // A node's place in the answer (its settle order in a search space)
    // counts across both forms: a node object each, or, in the compact
    // form, a run of nodes of one info and colour with their coordinates.
    let place = 0;
    const add = (info, color, lat, lon) => {
      if (!Number.isFinite(lat) || !Number.isFinite(lon)) return;
      if (group === null || info !== lastInfo || color !== lastColor) {
        lastInfo = info;
        lastColor = color;
        const text = String(info ?? '');
        const css = cssColor(color);
        const key = text + '\u0000' + css;
        group = groups.get(key);
        if (!group) {
          group = { info: text, color: css, coordinates: [], order: [], south: 90, north: -90, west: 180, east: -180 };
          groups.set(key, group);
        }
      }
      group.coordinates.push(lat, lon);
      group.order.push(place);
      if (lat < group.south) group.south = lat;
      if (lat > group.north) group.north = lat;
      if (lon < group.west) group.west = lon;
      if (lon > group.east) group.east = lon;
    };
    for (const node of Array.isArray(result.Nodes) ? result.Nodes : []) {
      if (node && Array.isArray(node.Coordinates)) {
        const list = node.Coordinates;
        for (let i = 0; i + 1 < list.length; i += 2, place += 1) add(node.Info, node.Color, list[i], list[i + 1]);
        continue;
      }
      const pos = node && node.Pos;
      if (pos) add(node.Info, node.Color, pos.Lat, pos.Lon);
      place += 1;
    }
    const nodeGroups = groups.size > MAX_NODE_GROUPS ? mergeByColor(groups) : [...groups.values()];
    for (const group of nodeGroups) extend(group.south, group.west, group.north, group.east);
    const paths = (Array.isArray(result.Pathes) ? result.Pathes : []).map((path) => {
      const points = Array.isArray(path.Coordinates)
        ? pairs(path.Coordinates)
        : (Array.isArray(path.Nodes) ? path.Nodes : []).map(position).filter(Boolean);
      for (const [lat, lon] of points) extend(lat, lon, lat, lon);
      return { info: String(path.Info ?? ''), color: cssColor(path.Color), points };
    });
    return {
      info: String(result.Info ?? ''),
      color: cssColor(result.Color),
      paths,
      groups: nodeGroups,
      nodeCount: nodeGroups.reduce((n, g) => n + g.coordinates.length / 2, 0),
      samples: (Array.isArray(result.Function) ? result.Function : [])
        .filter((s) => s && Number.isFinite(s.X) && Number.isFinite(s.Y))
        .map((s) => ({ x: s.X, y: s.Y })),
      parameters: result.Parameter && typeof result.Parameter === 'object' ? result.Parameter : {},
      bounds: bounds.south <= bounds.north ? bounds : null,
    };
  });
}

// Nodes labelled one by one (a distance each, say) would make a legend line
// per node; they are grouped by colour instead, and each keeps its label
// (their order in the answer is not kept: they are no search's steps).
export function mergeByColor(groups) {
  const merged = new Map();
  for (const group of groups.values()) {
    let into = merged.get(group.color);
    if (!into) {
      into = { info: '', color: group.color, coordinates: [], order: null, labels: [], names: 0, south: 90, north: -90, west: 180, east: -180 };
      merged.set(group.color, into);
    }
    for (let i = 0; i < group.coordinates.length; i += 1) into.coordinates.push(group.coordinates[i]);
    for (let i = 0; i < group.coordinates.length / 2; i += 1) into.labels.push(group.info);
    into.names += 1;
    into.south = Math.min(into.south, group.south);
    into.north = Math.max(into.north, group.north);
    into.west = Math.min(into.west, group.west);
    into.east = Math.max(into.east, group.east);
  }
  for (const group of merged.values()) group.info = `${plural(group.names, 'label')}`;
  return [...merged.values()];
}
