// Several algorithms for the same ends: the choice of them and the table
// of their figures.
import { el } from './Dom.js';
import { compactNumber } from './Format.js';
import { state, ui } from './PageState.js';
import { hoverHighlights, showRun } from './ResultLayers.js';
import { exactness, metricOf, noRoute, notesFor, numberOf } from './RunFigures.js';

const METRICS = ['Length (m)', 'Travel time (s)', 'Settled nodes', 'Run time (ms)'];

// Compared runs get colours of their own: the server may colour every
// algorithm's search space alike.
export const COMPARE_COLORS = [
  { path: '#1f4e9c', nodes: '#7fa7e0' },
  { path: '#b3401a', nodes: '#f0a07a' },
  { path: '#2d7a2d', nodes: '#93cf86' },
  { path: '#7a2d8c', nodes: '#cf9ee0' },
  { path: '#8c6d00', nodes: '#e8cc6a' },
  { path: '#006d77', nodes: '#7fcfd6' },
];

export function fillCompareChoices() {
  ui.compareChoices.replaceChildren();
  ui.compareCard.hidden = state.algorithms.length < 2;
  const wanted = state.settings.compare.filter((key) => state.algorithms.some((a) => a.key === key));
  for (const entry of state.algorithms) {
    const box = el('input', { type: 'checkbox', value: entry.key, checked: wanted.includes(entry.key) });
    box.addEventListener('change', updateCompareButton);
    ui.compareChoices.append(el('label', { class: 'compare-choice', 'data-key': entry.key }, box, entry.name));
  }
  if (wanted.length >= 2) state.compare = { active: true, keys: wanted };
  updateCompareButton();
}

export function chosenForComparison() {
  return [...ui.compareChoices.querySelectorAll('input:checked')].map((box) => box.value);
}

export function updateCompareButton() {
  ui.compareRun.disabled = chosenForComparison().length < 2;
}

export function drawComparison() {
  ui.comparison.hidden = false;
  // The reference check's column, once any run was checked.
  const checked = state.runs.some((run) => exactness(run) !== null);
  const head = el('tr', {}, el('th', { scope: 'col', text: 'Algorithm' }),
    ...METRICS.map((name) => el('th', { scope: 'col', text: name })),
    checked ? el('th', { scope: 'col', text: 'Exact' }) : null);
  const values = METRICS.map((name) => state.runs.map((run) => numberOf(run, name)));
  const best = values.map((column) => {
    const numbers = column.filter((v) => v !== null);
    return numbers.length ? Math.min(...numbers) : null;
  });
  const rows = state.runs.map((run, index) => {
    if (run.error) {
      return el('tr', { 'data-key': run.entry.key, class: 'refused' },
        el('th', { scope: 'row' }, el('span', { class: 'swatch line', style: `background:${run.palette.path}` }), run.entry.name),
        el('td', { colspan: String(METRICS.length + (checked ? 1 : 0)), class: 'run-error', text: run.error }));
    }
    const toggle = el('input', { type: 'checkbox', checked: true, 'aria-label': `Show ${run.entry.name}` });
    toggle.addEventListener('change', () => showRun(run, toggle.checked));
    const cells = METRICS.map((name, column) => {
      const value = values[column][index];
      if (name === 'Length (m)' && noRoute(run)) {
        return el('td', { class: 'no-route', text: 'no route', title: metricOf(run, 'No route') });
      }
      if (value === null) return el('td', { class: 'missing', text: '\u2013' });
      const isBest = value === best[column] && state.runs.length > 1;
      const ratio = !isBest && best[column] > 0 && (name === 'Settled nodes' || name === 'Run time (ms)')
        ? el('span', { class: 'ratio', text: `\u00d7${Number((value / best[column]).toPrecision(2))}` }) : null;
      return el('td', { class: isBest ? 'best' : null, 'data-value': value }, compactNumber(value), ratio);
    });
    const check = exactness(run);
    if (checked) {
      cells.push(check === null
        ? el('td', { class: 'exactness unchecked', text: '\u2013', title: 'Not checked against the reference' })
        : el('td', { class: check.exact ? 'exactness exact' : 'exactness inexact', title: check.text },
          el('span', { 'aria-hidden': 'true', text: check.exact ? '\u2713' : '\u2717' }),
          el('span', { class: 'visually-hidden', text: check.exact ? 'exact' : 'not exact' })));
    }
    const notes = notesFor(run.entry, run.sent || {});
    const row = el('tr', { 'data-key': run.entry.key, class: check && !check.exact ? 'inexact' : null },
      el('th', { scope: 'row' }, el('label', { class: 'run-toggle' }, toggle,
        el('span', { class: 'swatch line', style: `background:${run.palette.path}` }), run.entry.name),
      // The note itself is in the summary; here a mark that says where.
      ...notes.map((text) => el('span', { class: 'weak-note-mark', title: text, text: '\u26a0\ufe0e see the note above' }))),
      ...cells);
    hoverHighlights(row, { layers: run.items.flatMap((s) => s.paths.concat(s.markers)), groups: run.items.flatMap((s) => s.groups), run });
    return row;
  });
  ui.comparison.replaceChildren(
    el('caption', { text: 'Lowest value per column in bold; \u00d7 how many times the lowest.' }),
    el('thead', {}, head), el('tbody', {}, ...rows));
  showAgreement();
}

// Whether the routes agree on what they minimise (travel time, or length
// with travelTime off), or all found none; refused runs (contraction
// hierarchies with closed roads, say) are left out and counted, answers
// without a route figure left out.
function showAgreement() {
  const routes = [];
  for (const run of state.runs) {
    if (run.error) continue;
    const metric = run.sent && String(run.sent.travelTime) === 'false' ? 'Length (m)' : 'Travel time (s)';
    const value = noRoute(run) ? null : numberOf(run, metric);
    if (value === null && !noRoute(run)) continue;
    routes.push({ run, metric, value, text: metricOf(run, metric) });
  }
  const refused = state.runs.filter((run) => run.error).length;
  ui.agreement.hidden = routes.length < 2;
  if (routes.length < 2) return;
  const said = ({ metric, value, text }) => (value === null ? 'no route'
    : `${metric === 'Length (m)' ? 'length' : 'travel time'} ${text} ${metric === 'Length (m)' ? 'm' : 's'}`);
  const agree = routes.every((r) => r.metric === routes[0].metric && r.value === routes[0].value);
  const others = refused ? ` (${refused} refused)` : '';
  ui.agreement.dataset.agree = String(agree);
  ui.agreement.textContent = agree
    ? `The ${routes.length} answering algorithms agree: ${said(routes[0])}${others}.`
    : `The algorithms disagree: ${routes.map((r) => `${r.run.entry.name} ${said(r)}`).join('; ')}${others}.`;
}
