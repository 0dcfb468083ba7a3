// The state in the page's address (names in app.js), and the link to it.
import { el } from './Dom.js';
import { DEFAULT_TIMEOUT_S } from './PageSettings.js';
import { setStatus, state, ui } from './PageState.js';
import { placeEnd } from './EndPins.js';
import { requestRun } from './Requests.js';

export function writeURL() {
  const query = new URLSearchParams();
  if (state.settings.tilesParameter !== null) query.set('tiles', state.settings.tilesParameter);
  if (state.settings.attributionParameter !== null) query.set('attribution', state.settings.attributionParameter);
  if (state.current) query.set('algorithm', state.current.key);
  const coordinates = (p) => `${p.lat.toFixed(6)},${p.lng.toFixed(6)}`;
  if (state.source) query.set('source', coordinates(state.source));
  if (state.target) query.set('target', coordinates(state.target));
  if (state.compare.active) query.set('compare', state.compare.keys.join(','));
  for (const control of state.controls) {
    const value = control.read();
    if (value !== null) query.set('p.' + control.parameter.Name, value);
  }
  const timeout = Number(ui.timeout.value);
  if (Number.isFinite(timeout) && timeout > 0 && timeout !== DEFAULT_TIMEOUT_S) query.set('timeout', String(timeout));
  if (state.map) {
    const center = state.map.getCenter();
    query.set('view', `${center.lat.toFixed(5)},${center.lng.toFixed(5)},${state.map.getZoom()}`);
  }
  const url = window.location.pathname + '?' + query.toString().replace(/%2C/g, ',');
  window.history.replaceState(null, '', url);
}

export async function copyLink() {
  writeURL();
  const link = window.location.href;
  try {
    await navigator.clipboard.writeText(link);
    ui.linkStatus.textContent = 'Link copied.';
  } catch {
    // Without clipboard access the link is offered for copying by hand.
    ui.linkStatus.replaceChildren(el('input', {
      type: 'text', readonly: true, value: link, class: 'link-text', 'aria-label': 'Link to this view',
    }));
    ui.linkStatus.querySelector('input').select();
  }
}

// Ends and the run from the link, once the form exists.
export function restoreFromLink() {
  const { source, target } = state.settings;
  if (source) placeEnd('source', source, false);
  if (target) placeEnd('target', target, false);
  if ((source || target) && state.current) requestRun();
  else setStatus('Click the map to place the source.');
}
