// What the page's modules share: its elements, its state, the status line.
import { readSettings } from './PageSettings.js';

export const $ = (id) => document.getElementById(id);
export const ui = {
  map: $('map'),
  hint: $('hint'),
  errors: $('errors'),
  algorithm: $('algorithm'),
  sourceField: $('source-field'),
  targetField: $('target-field'),
  nextEnd: $('next-end'),
  closures: $('closures'),
  closeRoads: $('close-roads'),
  reopenRoads: $('reopen-roads'),
  closuresStatus: $('closures-status'),
  form: $('parameters'),
  timeout: $('timeout'),
  run: $('run'),
  cancel: $('cancel'),
  swap: $('swap'),
  clear: $('clear'),
  fit: $('fit'),
  copyLink: $('copy-link'),
  linkStatus: $('link-status'),
  status: $('status'),
  panel: $('panel'),
  summary: $('summary'),
  multiples: $('multiples'),
  layoutChoice: $('layout-choice'),
  summaryFigures: $('summary-figures'),
  summaryAlerts: $('summary-alerts'),
  animation: $('animation'),
  animationPlay: $('animation-play'),
  animationSpeed: $('animation-speed'),
  animationScrubber: $('animation-scrubber'),
  animationCount: $('animation-count'),
  clearOffer: $('clear-offer'),
  resetParameters: $('reset-parameters'),
  compareCard: $('compare-card'),
  compareChoices: $('compare-choices'),
  compareRun: $('compare-run'),
  comparison: $('comparison'),
  agreement: $('agreement'),
  legend: $('legend'),
  staleNote: $('stale-note'),
  returned: $('returned'),
  chart: $('chart'),
  echoCard: $('echo-card'),
  echoTitle: $('echo-title'),
  echoLabel: $('echo-label'),
  echoInput: $('echo-input'),
  echoSend: $('echo-send'),
  echoStatus: $('echo-status'),
  echoErrors: $('echo-errors'),
  echoOutput: $('echo-output'),
  footer: $('footer'),
};

export const state = {
  settings: readSettings(window.location.search),
  algorithms: [],     // catalogue entries answered with result sets
  echo: null,         // the echo entry, if the catalogue has one
  current: null,      // chosen algorithm entry
  controls: [],       // one per parameter of the chosen algorithm
  source: null,       // L.LatLng
  target: null,
  nextEnd: 'source',  // which end the next map click places
  closingRoads: false, // map clicks close and reopen roads instead
  compare: { active: false, keys: [] },
  layout: 'single',   // compared runs on one map, or on a small map each
  active: null,       // the run in flight
  queued: false,      // a newer run waits for the one in flight to end
  echoController: null,
  echoURL: null,
  recalcTimer: null,
  clickTimer: null,
  dragging: false,    // a pin is being dragged
  routesFollowDrag: false, // the last answer was a route on roads
  dragTimer: null,
  queryCount: 0,
  map: null,
  endMarkers: { source: null, target: null },
  runs: [],           // what is drawn: one entry per algorithm run
  roadAttribution: false,
  canvasDraws: 0,
};

export function setStatus(text, kind) {
  ui.status.textContent = text;
  ui.status.dataset.kind = kind || '';
}
