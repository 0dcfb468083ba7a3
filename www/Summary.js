// The latest run's figures at the top of the panel: the panel is what
// scrolls, on phones too, and the summary sticks to its top.
import { el } from './Dom.js';
import { formatClock, formatKilometres, formatMilliseconds, plural } from './Format.js';
import { setStatus, ui } from './PageState.js';
import { exactness, metricOf, noRoute, notesFor, numberOf } from './RunFigures.js';

export function clearSummary() {
  ui.summaryFigures.replaceChildren();
  ui.summaryFigures.hidden = true;
  ui.summaryAlerts.replaceChildren();
}

// The figures a reader compares, in words; null where the run has none.
export function figuresOf(run, compact = false) {
  const parts = [];
  const length = numberOf(run, 'Length (m)');
  const time = numberOf(run, 'Travel time (s)');
  const settled = numberOf(run, 'Settled nodes');
  const ms = numberOf(run, 'Run time (ms)');
  if (length !== null) parts.push(formatKilometres(length));
  if (time !== null) parts.push(formatClock(time));
  if (settled !== null) parts.push(compact ? `${settled.toLocaleString('en')} settled` : `${plural(settled, 'node')} settled`);
  if (ms !== null) parts.push(compact ? formatMilliseconds(ms) : `${formatMilliseconds(ms)} run time`);
  return parts.length ? parts.join(compact ? ' \u00b7 ' : ', ') : null;
}

export function drawSummary(runs, comparing) {
  clearSummary();
  for (const run of runs) {
    const color = run.palette ? run.palette.path : (run.results[0] && run.results[0].color) || '#5f6b75';
    const check = exactness(run);
    let figures;
    if (run.error) figures = el('span', { class: 'summary-error', text: run.error });
    else if (noRoute(run)) figures = el('span', { class: 'summary-no-route', text: `No route: ${metricOf(run, 'No route')}` });
    else figures = el('span', { class: 'summary-values', text: figuresOf(run, true) || plural(run.results.length, 'result') });
    const mark = check === null ? null : el('span', {
      class: check.exact ? 'exact-mark exact' : 'exact-mark inexact',
      title: check.text, 'aria-label': check.text, text: check.exact ? '\u2713' : '\u2717',
    });
    const notes = notesFor(run.entry, run.sent || {});
    ui.summaryFigures.append(el('li', { 'data-key': run.entry.key },
      el('span', { class: 'summary-name' }, el('span', { class: 'swatch line', style: `background:${color}` }), run.entry.name),
      mark, ' ', figures,
      ...notes.map((text) => el('span', { class: 'weak-note', text }))));
    if (check && !check.exact) ui.summaryAlerts.append(el('p', { class: 'inexact-alert', text: check.text }));
  }
  // A single run's figures are in the status line already; its line stays
  // for what only it says (the reference check, a note).
  ui.summaryFigures.hidden = runs.length === 0 ||
    (!comparing && !runs.some((run) => exactness(run) !== null || notesFor(run.entry, run.sent || {}).length));
}

// The status line once the answers are in: what a single run found, or
// that it found none and why.
export function showFinishedStatus(runs, comparing, ms, number) {
  if (comparing) {
    const refused = runs.filter((run) => run.error).length;
    const routeless = runs.filter((run) => !run.error && noRoute(run));
    if (routeless.length && routeless.length + refused === runs.length) {
      setStatus(`No route: ${metricOf(routeless[0], 'No route')}`, 'no-route');
      return;
    }
    setStatus(`${runs.length} algorithms compared in ${ms} ms${refused ? `; ${refused} refused` : ''} (query ${number}).`, 'done');
    return;
  }
  const run = runs[0];
  if (noRoute(run)) {
    setStatus(`No route: ${metricOf(run, 'No route')}`, 'no-route');
    return;
  }
  const figures = figuresOf(run);
  const count = run.results.length;
  setStatus(figures
    ? `${run.entry.name}: ${figures} (query ${number}, ${ms} ms in all).`
    : `${count} result${count === 1 ? '' : 's'} in ${ms} ms (query ${number}).`, 'done');
}
