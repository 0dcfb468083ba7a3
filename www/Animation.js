// The search as it grew: the answer's nodes come in settle order, so
// showing a prefix of them replays the search. One scrubber, counted in
// settled nodes, drives every compared run, so that they advance in step:
// at 1,000 each shows what it had settled after 1,000 nodes, and one that
// needed fewer is finished and shows its route.
import { ui } from './PageState.js';

// How long a play at 1x takes from nothing to the largest search.
const PLAY_MS = 8000;

const animation = { runs: [], max: 0, value: null, playing: false, speed: 1, last: 0, frames: 0 };

export function setUpAnimation(runs) {
  stopAnimation();
  animation.runs = runs.filter((run) => run.canvas && run.settled !== null && run.settled > 0);
  animation.max = Math.max(0, ...animation.runs.map((run) => run.settled));
  animation.value = null;
  ui.animation.hidden = animation.runs.length === 0;
  ui.animationScrubber.max = String(animation.max);
  ui.animationScrubber.value = String(animation.max);
  showCounts();
}

export function stopAnimation() {
  animation.playing = false;
  animation.runs = [];
  animation.value = null;
  ui.animation.hidden = true;
  showPlaying();
}

function showPlaying() {
  ui.animationPlay.textContent = animation.playing ? 'Pause' : 'Play';
  ui.animationPlay.setAttribute('aria-pressed', String(animation.playing));
  ui.map.dataset.animation = animation.playing ? 'playing' : (animation.value === null ? 'off' : 'paused');
}

// Each run shows the nodes it had settled by `value` (null: all of them).
function apply(value) {
  animation.value = value;
  for (const run of animation.runs) {
    const limit = value === null ? null : value * (run.searchNodes / run.settled);
    run.canvas.setLimit(limit);
    if (run.smallCanvas) run.smallCanvas.setLimit(limit);
    // A route shows fully once its search is done.
    const pending = value !== null && value < run.settled;
    const paths = run.items.flatMap((item) => item.paths).concat(run.smallPaths || []);
    for (const layer of paths) {
      const element = layer.getElement ? layer.getElement() : null;
      if (element) element.classList.toggle('route-pending', pending);
    }
  }
  ui.animationScrubber.value = String(value === null ? animation.max : Math.round(value));
  showCounts();
}

function showCounts() {
  let shownNodes = 0;
  for (const run of animation.runs) {
    const settled = animation.value === null ? run.settled : Math.min(run.settled, Math.round(animation.value));
    shownNodes += run.canvas.shownCount();
    const line = ui.summaryFigures.querySelector(`li[data-key="${CSS.escape(run.entry.key)}"]`);
    if (!line) continue;
    let count = line.querySelector('.animation-count');
    if (!count) {
      count = document.createElement('span');
      count.className = 'animation-count';
      line.append(count);
    }
    count.dataset.settled = String(settled);
    count.hidden = animation.value === null;
    count.textContent = ` \u2014 ${settled.toLocaleString('en')} of ${run.settled.toLocaleString('en')}`;
  }
  const value = animation.value === null ? animation.max : Math.round(animation.value);
  ui.animationCount.textContent = `${value.toLocaleString('en')} settled`;
  ui.map.dataset.animationShown = String(shownNodes);
  ui.map.dataset.animationValue = String(value);
  if (animation.runs.length && animation.value !== null) ui.summaryFigures.hidden = false;
}

function frame(now) {
  if (!animation.playing) return;
  const elapsed = Math.min(100, now - animation.last);
  animation.last = now;
  animation.frames += 1;
  const next = Math.min(animation.max, animation.value + (animation.max / PLAY_MS) * animation.speed * elapsed);
  apply(next);
  if (next >= animation.max) {
    animation.playing = false;
    showPlaying();
    return;
  }
  requestAnimationFrame(frame);
}

function play() {
  if (animation.runs.length === 0) return;
  if (animation.playing) {
    animation.playing = false;
    showPlaying();
    return;
  }
  // From the start when at the end.
  if (animation.value === null || animation.value >= animation.max) apply(0);
  animation.playing = true;
  animation.last = performance.now();
  showPlaying();
  requestAnimationFrame(frame);
}

export function wireAnimation() {
  ui.animationPlay.addEventListener('click', play);
  ui.animationSpeed.addEventListener('change', () => { animation.speed = Number(ui.animationSpeed.value) || 1; });
  ui.animationScrubber.addEventListener('input', () => {
    animation.playing = false;
    apply(Number(ui.animationScrubber.value));
    showPlaying();
  });
}
