// Runs: one at a time in flight (a comparison's requests side by side),
// superseded, cancelled, timed out or retried when busy, and their outcome.
import { DEFAULT_TIMEOUT_S } from './PageSettings.js';
import { RequestError, fetchBytes, readResultSet } from './ServerAnswers.js';
import { setStatus, state, ui } from './PageState.js';
import { clearError, showError } from './Messages.js';
import { checkControls, currentValues, defaultOf } from './ParameterForm.js';
import { showRuns } from './ResultsPanel.js';
import { showFinishedStatus } from './Summary.js';
import { recordRun } from './UrlState.js';
import { CLOSURES, closuresText, takesClosures } from './Closures.js';

// The server refuses request heads above 16 KiB by closing the connection,
// which the browser reports only as a network failure; say why beforehand.
export const MAX_URL_LENGTH = 16000;

// A server that is still ending the run the page just cancelled answers
// "busy"; the latest query is tried again a few times before giving up.
const BUSY_RETRIES = 2;
const BUSY_RETRY_MS = 300;

function sleep(ms, signal) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(resolve, ms);
    signal.addEventListener('abort', () => {
      clearTimeout(timer);
      reject(new DOMException('aborted', 'AbortError'));
    }, { once: true });
  });
}

export function scheduleQuery(delay) {
  clearTimeout(state.recalcTimer);
  state.recalcTimer = setTimeout(requestRun, delay);
}

export function cancelQuery(reason = 'superseded') {
  clearTimeout(state.recalcTimer);
  state.queued = false;
  if (state.active) state.active.abort(reason);
}

function parametersFor(entry) {
  // The chosen algorithm reads its own form; a compared one takes the
  // values of parameters it shares with it and its defaults otherwise.
  const values = currentValues();
  const result = {};
  for (const parameter of entry.parameters) {
    // The closed roads go to every algorithm that takes them, as they are.
    if (parameter.Name === CLOSURES) {
      if (closuresText()) result[CLOSURES] = closuresText();
    } else if (entry === state.current) {
      if (values[parameter.Name] !== undefined) result[parameter.Name] = values[parameter.Name];
    } else {
      result[parameter.Name] = values[parameter.Name] !== undefined ? values[parameter.Name] : defaultOf(parameter);
    }
  }
  return result;
}

function queryURL(entry) {
  const query = new URLSearchParams();
  if (state.source) {
    query.set('SourceLat', state.source.lat.toFixed(7));
    query.set('SourceLon', state.source.lng.toFixed(7));
  }
  if (state.target) {
    query.set('TargetLat', state.target.lat.toFixed(7));
    query.set('TargetLon', state.target.lng.toFixed(7));
  }
  for (const [name, value] of Object.entries(parametersFor(entry))) query.set(name, value);
  return '/' + encodeURIComponent(entry.key) + '?' + query.toString();
}

// Only one run is in flight at a time: its answers would be stale once the
// state changes. A newer request cancels the one in flight, whose answer
// would be stale (the server then stops that run), and is sent once it has
// ended; requests made meanwhile collapse into that one, so only the
// latest state goes out.
export function requestRun() {
  clearTimeout(state.recalcTimer);
  if (state.active) {
    state.queued = true;
    state.active.abort('superseded');
    return;
  }
  startRun();
}

function runTimeoutSeconds() {
  const value = Number(ui.timeout.value);
  return Number.isFinite(value) && value > 0 ? value : DEFAULT_TIMEOUT_S;
}

async function fetchAnswer(url, run) {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await fetchBytes(url, run.controller.signal);
    } catch (error) {
      if (error.status !== 503 || attempt >= BUSY_RETRIES) throw error;
      run.note = 'the server is busy, trying again';
      await sleep(BUSY_RETRY_MS * (attempt + 1), run.controller.signal);
      run.note = '';
    }
  }
}

async function startRun() {
  state.queued = false;
  clearTimeout(state.recalcTimer);
  const entry = state.current;
  if (!entry) return;
  if (!state.source && !state.target) {
    setStatus('Click the map to place the source.');
    return;
  }
  if (!checkControls()) {
    setStatus('A parameter is not valid; nothing was sent.', 'failed');
    return;
  }
  const comparing = state.compare.active && state.compare.keys.length >= 2;
  const entries = comparing
    ? state.compare.keys.map((key) => state.algorithms.find((a) => a.key === key)).filter(Boolean)
    : [entry];
  const urls = entries.map(queryURL);
  const tooLong = urls.find((url) => url.length > MAX_URL_LENGTH);
  if (tooLong) {
    showError('query', `The query is too long to send (${tooLong.length} characters).`);
    return;
  }
  ui.clearOffer.hidden = true;

  const run = {
    controller: new AbortController(), reason: null, started: performance.now(), name: entry.name, note: '',
    // A run made while a pin is dragged is a step on the way, not a state to go back to.
    transient: Boolean(state.dragging),
  };
  run.abort = (reason) => {
    if (!run.reason) run.reason = reason;
    run.controller.abort();
  };
  state.active = run;
  const number = ++state.queryCount;
  const timeoutSeconds = runTimeoutSeconds();
  let limit = null;
  const showProgress = () => {
    const seconds = ((performance.now() - run.started) / 1000).toFixed(1);
    setStatus(`Running ${run.name}\u2026 ${seconds} s${run.note ? ' (' + run.note + ')' : ''}`, 'busy');
  };
  const ticker = setInterval(showProgress, 100);
  showProgress();
  ui.cancel.disabled = false;
  try {
    // Compared algorithms run side by side: the server runs each query in a
    // child of its own, several at once.
    let answered = 0;
    const pending = new Set(entries);
    const progress = () => {
      run.name = comparing
        ? `${entries.length} algorithms (${answered} of ${entries.length} answered)`
        : entries[0].name;
    };
    progress();
    showProgress();
    limit = setTimeout(() => {
      run.name = [...pending].map((entry) => entry.name).join(', ');
      run.abort('timeout');
    }, timeoutSeconds * 1000);
    const one = async (entry, url) => {
      const sent = parametersFor(entry);
      try {
        // An algorithm that would ignore the closed roads is not run: its
        // answer would be for other roads.
        if (closuresText() && !takesClosures(entry)) {
          const refusal = new RequestError(`${entry.name} takes no closures; reopen the roads to run it.`);
          refusal.status = 0;
          throw refusal;
        }
        const answer = await fetchAnswer(url, run);
        const results = await readResultSet(answer.bytes, url.split('?')[0], run.controller.signal);
        return { entry, results, received: answer.received, sent };
      } catch (error) {
        // In a comparison, one algorithm's refusal (a time or settle limit,
        // say) is part of the picture: its row says so and the others run.
        if (!comparing || !(error instanceof RequestError) || error.status === undefined) throw error;
        return { entry, results: [], received: performance.now(), error: error.message, sent };
      } finally {
        pending.delete(entry);
        answered += 1;
        progress();
      }
    };
    let outcomes;
    try {
      outcomes = await Promise.all(entries.map((entry, i) => one(entry, urls[i])));
    } catch (error) {
      // The others are of no use once one has failed.
      if (!run.controller.signal.aborted) run.controller.abort();
      throw error;
    }
    const failed = outcomes.filter((o) => o.error);
    if (failed.length === outcomes.length) throw new RequestError(failed[0].error);
    clearError('query');
    if (!(await showRuns(outcomes, comparing, run.controller.signal))) throw new DOMException('aborted', 'AbortError');
    showFinishedStatus(state.runs, comparing, Math.round(performance.now() - run.started), number);
    if (!run.transient) recordRun();
  } catch (error) {
    const seconds = ((performance.now() - run.started) / 1000).toFixed(1);
    if (run.reason === 'superseded') {
      // the newer run reports
    } else if (run.reason === 'cancel') {
      setStatus(`Cancelled after ${seconds} s; source and target are kept.`, 'failed');
    } else if (run.reason === 'timeout') {
      showError('query', `${run.name} gave no answer within ${timeoutSeconds} s, so the page cancelled it ` +
        '(the time-out is "Give up after (s)", above Run).');
      setStatus('The query timed out.', 'failed');
    } else if (error.name === 'AbortError') {
      setStatus('The query was stopped.', 'failed');
    } else {
      showError('query', error.message);
      setStatus('The query failed.', 'failed');
    }
  } finally {
    clearTimeout(limit);
    clearInterval(ticker);
    if (state.active === run) state.active = null;
    ui.cancel.disabled = state.active === null;
    if (state.queued) startRun();
  }
}
