/*
 * Sample front-end of the route-planning demonstrator: the start-up and the
 * controls' wiring. Each concern has a module of its own (see README.md).
 *
 * It reads the algorithm catalogue and the data's bounding box, builds a
 * form for the chosen algorithm, lets the user place source and target on
 * the map (or type them) and draws what the algorithm returns; several
 * algorithms can be run for the same ends and compared.
 *
 * Page settings and the demonstration's state live in the page's query
 * string, so that a link brings the same view back:
 *   ?tiles=URL-template   tile layer, e.g. https://tile.example/{z}/{x}/{y}.png
 *   ?tiles=none           no tiles, plain background
 *   ?attribution=TEXT     attribution shown for a custom tile layer
 *   ?algorithm=KEY        algorithm chosen at start
 *   ?source=LAT,LON  ?target=LAT,LON
 *   ?compare=KEY,KEY,...  algorithms compared for these ends
 *   ?p.NAME=VALUE         parameter values
 *   ?closures=ARC,ARC:FACTOR,...  roads closed (or slowed) for every query
 *   ?view=LAT,LON,ZOOM    map view
 *   ?timeout=SECONDS      how long a run may take before the page gives up
 */
import { el } from './Dom.js';
import { wireAnimation } from './Animation.js';
import { loadCatalogue } from './Catalogue.js';
import { setUpClosures } from './Closures.js';
import { chosenForComparison } from './Comparison.js';
import { clearEnds, endField, readEndField, setNextEnd, swapEnds } from './EndPins.js';
import { loadBoundingBox, setUpMap } from './MapView.js';
import { loadRoadOverview } from './RoadOverview.js';
import { clearError } from './Messages.js';
import { setStatus, state, ui } from './PageState.js';
import { chooseAlgorithm, resetParameters } from './ParameterForm.js';
import { cancelQuery, requestRun } from './Requests.js';
import { fitToResults } from './ResultLayers.js';
import { clearResults, setLayout } from './ResultsPanel.js';
import { copyLink, recordRun, restoreFromHistory, restoreFromLink, writeURL } from './UrlState.js';

function showFooter() {
  const tiles = state.settings.tiles ? state.settings.tiles : 'none';
  ui.footer.replaceChildren(
    el('span', { text: 'Tiles: ' }), el('code', { text: tiles }),
    el('span', { text: ' \u00b7 set with ?tiles=URL-template or ?tiles=none' }));
}

ui.algorithm.addEventListener('change', () => chooseAlgorithm(ui.algorithm.value));
ui.form.addEventListener('submit', (event) => { event.preventDefault(); requestRun(); });
ui.run.addEventListener('click', () => {
  state.compare.active = false;
  requestRun();
});
ui.cancel.addEventListener('click', () => cancelQuery('cancel'));
ui.swap.addEventListener('click', swapEnds);
ui.fit.addEventListener('click', fitToResults);
ui.copyLink.addEventListener('click', copyLink);
ui.clear.addEventListener('click', () => {
  cancelQuery('cancel');
  clearEnds();
  clearResults();
  clearError('query');
  setStatus('Click the map to place the source.');
  recordRun();
  ui.clearOffer.hidden = state.controls.length === 0;
});
ui.resetParameters.addEventListener('click', () => {
  resetParameters();
  ui.clearOffer.hidden = true;
});
ui.compareRun.addEventListener('click', () => {
  state.compare = { active: true, keys: chosenForComparison() };
  requestRun();
});
for (const end of ['source', 'target']) {
  const field = endField(end);
  field.addEventListener('change', () => readEndField(end));
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      readEndField(end);
    }
  });
}
ui.nextEnd.addEventListener('change', (event) => setNextEnd(event.target.value));
ui.layoutChoice.addEventListener('change', (event) => {
  setLayout(event.target.value);
  writeURL();
});
setLayout(state.settings.layout, false);
// What scrolls into view (a focused field, say) is not left under the
// summary that sticks to the panel's top.
new ResizeObserver(() => {
  ui.panel.style.scrollPaddingTop = `${ui.summary.offsetHeight + 8}px`;
}).observe(ui.summary);
ui.timeout.value = String(state.settings.timeout);
ui.timeout.addEventListener('change', () => writeURL());

// The hint speaks of what the device has: a mouse and keys, or touch.
ui.hint.textContent = window.matchMedia('(pointer: coarse)').matches
  ? 'Tap the map to place the source, tap again for the target, or type "lat, lon" below. ' +
    'Drag a pin to move it (the route follows); press and hold the map for a menu.'
  : 'Click the map to place the source, click again for the target, or type "lat, lon" below. ' +
    'Drag the pins (the route follows), or focus one and use the arrow keys; right-click, or ' +
    'Shift+F10 on the focused map, for a menu. A double-click zooms.';

showFooter();
wireAnimation();
setUpMap();
loadRoadOverview();
setNextEnd('source');
loadCatalogue().then(() => loadBoundingBox()).then(() => {
  setUpClosures();
  restoreFromLink();
  window.addEventListener('popstate', restoreFromHistory);
}).finally(() => {
  document.body.dataset.ready = 'true';
});
