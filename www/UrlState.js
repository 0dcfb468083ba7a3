// The state in the page's address (names in app.js): a history entry per
// run, brought back by Back and Forward, and the link to it.
import { el } from './Dom.js';
import { DEFAULT_TIMEOUT_S, readSettings } from './PageSettings.js';
import { setStatus, state, ui } from './PageState.js';
import { chosenForComparison, updateCompareButton } from './Comparison.js';
import { placeEnd, removeEnd, setNextEnd } from './EndPins.js';
import { showError, clearError } from './Messages.js';
import { buildForm } from './ParameterForm.js';
import { closuresOffered, closuresText, restoreClosures } from './Closures.js';
import { cancelQuery, requestRun } from './Requests.js';
import { clearResults, setLayout } from './ResultsPanel.js';

// The address of the current state; without the view, two states that
// differ only in where the map looks are one entry.
function stateQuery(withView) {
  const query = new URLSearchParams();
  if (state.settings.tilesParameter !== null) query.set('tiles', state.settings.tilesParameter);
  if (state.settings.attributionParameter !== null) query.set('attribution', state.settings.attributionParameter);
  if (state.current) query.set('algorithm', state.current.key);
  const coordinates = (p) => `${p.lat.toFixed(6)},${p.lng.toFixed(6)}`;
  if (state.source) query.set('source', coordinates(state.source));
  if (state.target) query.set('target', coordinates(state.target));
  if (state.compare.active) query.set('compare', state.compare.keys.join(','));
  if (state.compare.active && state.layout === 'multiples') query.set('layout', 'multiples');
  for (const control of state.controls) {
    const value = control.read();
    if (value !== null) query.set('p.' + control.parameter.Name, value);
  }
  if (closuresText()) query.set('closures', closuresText());
  const timeout = Number(ui.timeout.value);
  if (Number.isFinite(timeout) && timeout > 0 && timeout !== DEFAULT_TIMEOUT_S) query.set('timeout', String(timeout));
  if (withView && state.map) {
    const center = state.map.getCenter();
    query.set('view', `${center.lat.toFixed(5)},${center.lng.toFixed(5)},${state.map.getZoom()}`);
  }
  return query;
}

const address = (query) => window.location.pathname + '?' + query.toString().replace(/%2C/g, ',').replace(/%3A/g, ':');

function withoutView(search) {
  const query = new URLSearchParams(search);
  query.delete('view');
  return query.toString();
}

// The current entry takes the current state, e.g. for a changed setting.
export function writeURL() {
  window.history.replaceState({ orvane: true }, '', address(stateQuery(true)));
}

// A moved map changes only the view of the current entry.
export function updateView() {
  if (!state.map) return;
  const query = new URLSearchParams(window.location.search);
  const center = state.map.getCenter();
  query.set('view', `${center.lat.toFixed(5)},${center.lng.toFixed(5)},${state.map.getZoom()}`);
  window.history.replaceState({ orvane: true }, '', address(query));
}

// A completed run (or a cleared page) is an entry of its own, unless it
// only repeats the current one.
export function recordRun() {
  const query = stateQuery(true);
  if (withoutView(query) === withoutView(window.location.search)) writeURL();
  else window.history.pushState({ orvane: true }, '', address(query));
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

// What of the link's values the page could not use, once the catalogue and
// the form have judged them: a note the user sees.
export function reportLinkProblems(settings) {
  const problems = [...settings.problems];
  if (settings.algorithm !== null && state.current && settings.algorithm !== state.current.key) {
    problems.push(`algorithm=${settings.algorithm} is not offered here; ${state.current.name} is shown.`);
  }
  const unknown = settings.compare.filter((key) => !state.algorithms.some((a) => a.key === key));
  if (unknown.length) problems.push(`compare: ${unknown.join(', ')} ${unknown.length === 1 ? 'is' : 'are'} not offered and ${unknown.length === 1 ? 'was' : 'were'} left out.`);
  for (const [name, value] of Object.entries(settings.parameters)) {
    const control = state.controls.find((c) => c.parameter.Name === name);
    if (!control) {
      problems.push(`p.${name}=${value} was ignored: ${state.current ? state.current.name : 'the algorithm'} has no such parameter.`);
      continue;
    }
    const read = control.read();
    if (read === String(value)) continue;
    const used = read === null ? `the default ${control.parameter.DefaultValue ?? ''}`.trim() : read;
    problems.push(`p.${name}=${value} is not a valid ${control.parameter.Type}; ${used} is used.`);
  }
  if (settings.closures.length && !closuresOffered()) {
    problems.push(`closures=${settings.closures.map((item) => item.text).join(',')} was ignored: no algorithm here takes closures.`);
  }
  if (problems.length === 0) {
    clearError('link');
    return;
  }
  showError('link', `The link's values were corrected: ${problems.join(' ')}`, 'notice');
}

// Ends and the run from the link, once the form exists.
export function restoreFromLink() {
  reportLinkProblems(state.settings);
  const { source, target } = state.settings;
  if (source) placeEnd('source', source, false);
  if (target) placeEnd('target', target, false);
  if (closuresOffered()) restoreClosures(state.settings.closures);
  // The entry holds what the page made of the link, so that the first run
  // does not count as a new one.
  writeURL();
  if ((source || target) && state.current) requestRun();
  else setStatus('Click the map to place the source.');
}

// Back or Forward: the entry's state replaces the page's, and its run is
// made again.
export function restoreFromHistory() {
  cancelQuery('superseded');
  const settings = readSettings(window.location.search);
  state.settings = { ...settings, tiles: state.settings.tiles, attribution: state.settings.attribution };
  const entry = state.algorithms.find((a) => a.key === settings.algorithm) || state.algorithms[0] || null;
  state.current = entry;
  if (entry) ui.algorithm.value = entry.key;
  buildForm(entry, settings.parameters);
  const offered = settings.compare.filter((key) => state.algorithms.some((a) => a.key === key));
  for (const box of ui.compareChoices.querySelectorAll('input')) box.checked = offered.includes(box.value);
  updateCompareButton();
  state.compare = { active: offered.length >= 2, keys: offered.length >= 2 ? chosenForComparison() : [] };
  ui.timeout.value = String(settings.timeout);
  setLayout(settings.layout, false);
  for (const end of ['source', 'target']) {
    if (settings[end]) placeEnd(end, settings[end], false);
    else removeEnd(end);
  }
  if (closuresOffered()) restoreClosures(settings.closures);
  setNextEnd(settings.source && !settings.target ? 'target' : 'source');
  if (settings.view && state.map) state.map.setView([settings.view[0], settings.view[1]], settings.view[2], { animate: false });
  clearResults();
  reportLinkProblems(settings);
  if ((settings.source || settings.target) && entry) requestRun();
  else setStatus('Click the map to place the source.');
}
