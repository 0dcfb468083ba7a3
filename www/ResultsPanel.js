// What a finished run shows: its layers, the legend, the values after the
// run, the function chart; and the dimming of results that are out of date.
import { el } from './Dom.js';
import { plural } from './Format.js';
import { drawChart } from './FunctionChart.js';
import { OSM_ATTRIBUTION } from './PageSettings.js';
import { state, ui } from './PageState.js';
import { showReturnedValues } from './ParameterForm.js';
import { drawRun, drawSnaps, hoverHighlights, interleaveIdenticalRoutes, restack, showResult } from './ResultLayers.js';
import { COMPARE_COLORS, drawComparison } from './Comparison.js';
import { clearSummary, drawSummary } from './Summary.js';
import { setUpAnimation, stopAnimation } from './Animation.js';
import { hideSmallMultiples, showSmallMultiples } from './SmallMultiples.js';

const ROAD_ATTRIBUTION = 'Road data ' + OSM_ATTRIBUTION;

export function clearResults() {
  for (const run of state.runs) run.layer.remove();
  state.runs = [];
  setStale(false);
  ui.legend.replaceChildren(el('li', { class: 'empty', text: 'No results yet.' }));
  ui.returned.tBodies[0].replaceChildren(
    el('tr', { class: 'empty' }, el('td', { colspan: '2', text: 'None yet.' })));
  ui.comparison.hidden = true;
  ui.agreement.hidden = true;
  ui.fit.disabled = true;
  clearSummary();
  hideSmallMultiples();
  stopAnimation();
  drawChart(ui.chart, []);
}

// One map or a small map each for the compared runs; the drawn runs are
// laid out again at once.
export function setLayout(layout, redraw = true) {
  state.layout = layout === 'multiples' ? 'multiples' : 'single';
  for (const radio of ui.layoutChoice.querySelectorAll('input')) radio.checked = radio.value === state.layout;
  if (!redraw) return;
  const compared = state.runs.filter((run) => !run.error && run.palette);
  if (state.layout === 'multiples' && compared.length >= 2) showSmallMultiples(compared);
  else hideSmallMultiples();
  setUpAnimation(state.runs);
}

export function markStale() {
  if (state.runs.length) setStale(true);
}

function setStale(stale) {
  ui.map.classList.toggle('results-stale', stale);
  ui.staleNote.hidden = !stale;
}

// The next frame, or a moment where the page draws none (a hidden tab).
function nextFrame() {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, 50);
    requestAnimationFrame(() => setTimeout(() => {
      clearTimeout(fallback);
      resolve();
    }, 0));
  });
}

// Draws the runs, a large search space per frame: drawing several at once
// would hold the page for as long as all of them take. False when `signal`
// stopped it on the way.
export async function showRuns(outcomes, comparing, signal) {
  clearResults();
  state.runs = [];
  for (let index = 0; index < outcomes.length; index += 1) {
    const run = drawRun(outcomes[index], comparing ? COMPARE_COLORS[index % COMPARE_COLORS.length] : null);
    state.runs.push(run);
    run.layer.addTo(state.map);
    if (run.canvas && index + 1 < outcomes.length) {
      await nextFrame();
      if (signal && signal.aborted) return false;
    }
  }
  if (comparing) interleaveIdenticalRoutes(state.runs);
  restack();
  drawLegend(comparing);
  const own = state.runs.find((run) => run.entry === state.current) || state.runs[0];
  showReturnedValues(own.results, own.entry === state.current);
  if (comparing) drawComparison();
  if (comparing && state.layout === 'multiples') showSmallMultiples(state.runs.filter((run) => !run.error));
  drawSummary(state.runs, comparing);
  setUpAnimation(state.runs);
  drawSnaps(state.runs.find((run) => !run.error) || state.runs[0]);
  ui.fit.disabled = false;
  drawChart(ui.chart, state.runs.flatMap((run) => run.results.filter((r) => r.samples.length)
    .map((r) => ({ info: comparing ? `${run.entry.name}: ${r.info}` : r.info, color: r.color, samples: r.samples }))));
  const roadData = outcomes.some((o) => o.results.some((r) =>
    'Length (m)' in r.parameters || 'Source snap (m)' in r.parameters || 'Target snap (m)' in r.parameters));
  // A route on roads follows a dragged pin; other answers (the
  // demonstration's points) wait for the drop.
  state.routesFollowDrag = roadData;
  // OpenStreetMap's tiles credit it already.
  const credited = state.settings.tiles && state.settings.attribution.includes('OpenStreetMap');
  if (roadData && !credited && !state.roadAttribution && state.map.attributionControl) {
    state.map.attributionControl.addAttribution(ROAD_ATTRIBUTION);
    state.roadAttribution = true;
  }
  const drawn = performance.now();
  document.body.dataset.lastRenderMs = String(Math.round(drawn - outcomes[outcomes.length - 1].received));
  return true;
}

function drawLegend(comparing) {
  ui.legend.replaceChildren();
  for (const run of state.runs) {
    const list = comparing ? el('ul', { class: 'legend' }) : ui.legend;
    if (comparing) {
      const heading = el('li', { class: 'legend-run', 'data-run': run.entry.key },
        el('span', { class: 'swatch line', style: `background:${run.palette.path}` }),
        el('strong', { text: run.entry.name }), list);
      ui.legend.append(heading);
      hoverHighlights(heading, { layers: run.items.flatMap((s) => s.paths.concat(s.markers)), groups: run.items.flatMap((s) => s.groups), run });
    }
    if (run.results.length === 0) {
      list.append(el('li', { class: run.error ? 'empty run-error' : 'empty', text: run.error || 'The algorithm returned no results.' }));
    }
    for (const shown of run.items) {
      const { result } = shown;
      const counts = [];
      if (result.paths.length) counts.push(plural(result.paths.length, 'path'));
      if (result.nodeCount) counts.push(plural(result.nodeCount, 'node'));
      if (result.samples.length) counts.push(plural(result.samples.length, 'sample'));
      const toggle = el('input', { type: 'checkbox', checked: true, 'aria-label': `Show ${result.info || 'result'}` });
      toggle.addEventListener('change', () => showResult(run, shown, toggle.checked));
      const details = el('ul', { class: 'legend-items' });
      for (const { path, color, item } of shown.pathItems) {
        const line = el('li', { class: 'legend-group' },
          el('span', { class: 'swatch line', style: `background:${color}` }), path.info || 'path',
          el('span', { class: 'counts', text: ` (${plural(path.points.length, 'point')})` }));
        hoverHighlights(line, { ...item, run });
        details.append(line);
      }
      for (const { group, color, item } of shown.groupItems) {
        const count = group.coordinates.length / 2;
        // Unnamed nodes (a search space, typically) are named by their count.
        const line = el('li', { class: 'legend-group', 'data-count': count },
          el('span', { class: 'swatch dot', style: `background:${color}` }), group.info || plural(count, 'node'),
          group.info ? el('span', { class: 'counts', text: ` (${plural(count, 'node')})` }) : null);
        hoverHighlights(line, { ...item, run });
        details.append(line);
      }
      const line = el('li', { class: 'legend-result' },
        el('label', { class: 'legend-toggle' }, toggle,
          el('span', { class: 'swatch', style: `background:${comparing ? run.palette.path : result.color}` }),
          el('strong', { text: result.info || 'Result' })),
        counts.length ? el('span', { class: 'counts', text: ' \u2014 ' + counts.join(', ') }) : null,
        details.children.length ? details : null);
      hoverHighlights(line.firstChild, { layers: shown.paths.concat(shown.markers), groups: shown.groups, run });
      list.append(line);
    }
  }
}
