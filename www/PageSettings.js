import { escapeHTML } from './Dom.js';
import { parseLatLon } from './Format.js';

export const OSM_TILES = 'https://tile.openstreetmap.org/{z}/{x}/{y}.png';
export const OSM_ATTRIBUTION =
  '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors';
export const DEFAULT_TIMEOUT_S = 60;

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
  return {
    tiles,
    attribution,
    tilesParameter: query.get('tiles'),
    attributionParameter: query.get('attribution'),
    algorithm: query.get('algorithm'),
    source: parseLatLon(query.get('source') || '').position,
    target: parseLatLon(query.get('target') || '').position,
    compare: (query.get('compare') || '').split(',').filter(Boolean),
    parameters,
    view: view.length === 3 && view.every(Number.isFinite) ? view : null,
    timeout: Number.isFinite(timeout) && timeout > 0 ? timeout : DEFAULT_TIMEOUT_S,
  };
}
