import { escapeHTML } from './Dom.js';
import { parseLatLon } from './Format.js';

export const OSM_TILES = 'https://tile.openstreetmap.org/{z}/{x}/{y}.png';
export const OSM_ATTRIBUTION =
  '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors';
export const DEFAULT_TIMEOUT_S = 60;

// The items of a `closures` text: `arc` or `arc:factor`; what is neither is
// named in `problems`. The server judges the ids' range and the factors.
function readClosures(text, problems) {
  const items = [];
  for (const item of (text || '').split(',')) {
    if (item === '') continue;
    const match = /^(\d{1,10})(:\S+)?$/.exec(item);
    if (match) items.push({ arc: Number(match[1]), text: item });
    else problems.push(`closures: "${item}" was ignored: an item is an arc id, or id:factor.`);
  }
  return items;
}

// Page settings and the demonstration's state from the page's query string
// (see app.js for the names).
export function readSettings(search) {
  const query = new URLSearchParams(search);
  let tiles = query.has('tiles') ? query.get('tiles').trim() : OSM_TILES;
  if (tiles === '' || tiles.toLowerCase() === 'none') tiles = null;
  let attribution = '';
  if (query.has('attribution')) attribution = escapeHTML(query.get('attribution'));
  else if (tiles === OSM_TILES) attribution = OSM_ATTRIBUTION;
  const parameters = {};
  for (const [name, value] of query) {
    if (name.startsWith('p.')) parameters[name.slice(2)] = value;
  }
  const view = (query.get('view') || '').split(',').map(Number);
  const timeout = Number(query.get('timeout'));
  // What the link held that cannot be used, said to the user rather than
  // silently dropped; names and values the catalogue decides on are
  // checked once it is read.
  const problems = [];
  const end = (name) => {
    if (!query.has(name)) return null;
    const { position, error } = parseLatLon(query.get(name));
    if (error || !position) problems.push(`${name}=${query.get(name)} was ignored: ${error || 'it is empty.'}`);
    return position;
  };
  const source = end('source');
  const target = end('target');
  const validView = view.length === 3 && view.every(Number.isFinite);
  if (query.has('view') && !validView) problems.push(`view=${query.get('view')} was ignored: it is not "lat,lon,zoom".`);
  if (query.has('layout') && !['single', 'multiples'].includes(query.get('layout'))) {
    problems.push(`layout=${query.get('layout')} was ignored: it is "single" or "multiples".`);
  }
  const validTimeout = Number.isFinite(timeout) && timeout > 0;
  if (query.has('timeout') && !validTimeout) {
    problems.push(`timeout=${query.get('timeout')} was ignored: it is not a positive number of seconds; ${DEFAULT_TIMEOUT_S} s is used.`);
  }
  const closures = readClosures(query.get('closures'), problems);
  return {
    tiles,
    attribution,
    tilesParameter: query.get('tiles'),
    attributionParameter: query.get('attribution'),
    algorithm: query.get('algorithm'),
    source,
    target,
    compare: (query.get('compare') || '').split(',').filter(Boolean),
    layout: query.get('layout') === 'multiples' ? 'multiples' : 'single',
    parameters,
    closures,
    view: validView ? view : null,
    timeout: validTimeout ? timeout : DEFAULT_TIMEOUT_S,
    problems,
  };
}
