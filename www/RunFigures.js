// What a run's result parameters say: its figures, whether it found a
// route, whether it matched the reference, and the catalogue's note on it.
import { formatNumber } from './Format.js';

export function metricOf(run, name) {
  for (const result of run.results) {
    if (result.parameters[name] !== undefined) return String(result.parameters[name]);
  }
  return null;
}

export function numberOf(run, name) {
  const text = metricOf(run, name);
  const value = Number(text);
  return text === null || text === '' || !Number.isFinite(value) ? null : value;
}

export function noRoute(run) {
  const value = metricOf(run, 'No route');
  return value !== null && value !== 'false' && value !== '0';
}

// null when the run was not checked; otherwise whether it matched, and what
// differed when it did not.
export function exactness(run) {
  const exact = metricOf(run, 'Exact');
  if (exact === null) return null;
  if (exact === 'true') return { exact: true, text: `${run.entry.name} matches the reference.` };
  const differences = [];
  for (const [name, reference, unit] of [['Length (m)', 'Reference length (m)', 'm'],
    ['Travel time (s)', 'Reference travel time (s)', 's']]) {
    const own = numberOf(run, name);
    const wanted = numberOf(run, reference);
    if (wanted !== null && own !== wanted) {
      differences.push(`${name.split(' (')[0].toLowerCase()} ${own === null ? 'none' : formatNumber(own) + ' ' + unit}` +
        ` against the reference ${formatNumber(wanted)} ${unit}`);
    }
  }
  return {
    exact: false,
    text: `${run.entry.name} is not exact` + (differences.length ? `: ${differences.join(', ')}.` : '.'),
  };
}

// The catalogue may say where an algorithm is known to be weak, for which
// parameter values; the note applies when the run was sent all of them.
export function notesFor(entry, sent) {
  return (entry.notes || []).filter((note) =>
    Object.entries(note.when).every(([name, value]) => String(sent[name]) === String(value)))
    .map((note) => note.text);
}
