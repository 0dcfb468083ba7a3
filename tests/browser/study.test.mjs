// The front-end in www/ as a place to study the algorithms on Monaco's
// roads, in a real Chromium: the summary in view at both sizes, the
// "No route" status, Back and Forward, a link's corrected values, the road
// overview without tiles, only the road algorithms offered, compared search
// spaces told apart (stacking, interleaved routes, small maps), the search
// animation, the reference check, the note on a weak bound, the end menu,
// names, hints, tap targets and re-routing while a pin is dragged. Prints
// timings for a 100,000-node answer and a four-way comparison (not
// asserted) and writes screenshots.
//
// Environment:
//   ROUTE_SERVER / ROUTE_DATA  the route-planning server and its map (without
//                              them the stand-in of RoadNetworkStandIn.mjs)
//   STUDY_SCREENSHOTS          folder for the screenshots (default build/)
//
// Every request off 127.0.0.1 is aborted and recorded; a recorded one fails
// the test.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import {
  freePort, launchChromium, loopbackContext, nodeCount, pathPoints, repository, routeServer, shippedRoot as documentRoot,
  startRouteServer,
} from './BrowserHarness.mjs';
import { ASTAR_NOTE, MONACO, startStandInFor } from './RoadNetworkStandIn.mjs';

const screenshots = resolve(process.env.STUDY_SCREENSHOTS || join(repository, 'build'));

const WAIT_MS = 15000;
const SOURCE = { lat: 43.7311, lon: 7.4197 };
const TARGETS = [{ lat: 43.7396, lon: 7.4277 }, { lat: 43.7372, lon: 7.4245 }, { lat: 43.7352, lon: 7.4212 }];
const BIG = 100000;

const pathOf = (url) => new URL(url).pathname.slice(1);
const ends = (target) => `source=${SOURCE.lat},${SOURCE.lon}&target=${target.lat},${target.lon}`;

// The page's own formats, written again from the answer's figures.
const km = (m) => (m / 1000 < 10 ? `${(m / 1000).toFixed(2)} km` : `${(m / 1000).toFixed(1)} km`);
const clock = (s) => {
  const whole = Math.round(s);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')} min`;
};

// One route and `count` settled nodes over Monaco, from a fixed seed, in
// the compact form of the document (runs of nodes as "Coordinates").
function generatedAnswer(count) {
  let seed = 4321;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const coordinates = new Array(2 * count);
  for (let i = 0; i < count; i += 1) {
    coordinates[2 * i] = (MONACO.minLat + random() * (MONACO.maxLat - MONACO.minLat)).toFixed(6);
    coordinates[2 * i + 1] = (MONACO.minLon + random() * (MONACO.maxLon - MONACO.minLon)).toFixed(6);
  }
  const route = [SOURCE.lat, SOURCE.lon, TARGETS[0].lat, TARGETS[0].lon].join(',');
  return `{"ResultSet":[{"Info":"Generated","Color":"2F6FB0","Pathes":[{"Info":"Route","Color":"A22223","Coordinates":[${route}]}],` +
    `"Nodes":[{"Info":"","Color":"23A1E0","Coordinates":[${coordinates.join(',')}]}],"Function":[],"Parameter":{"Length (m)":"1500","Travel time (s)":"110",` +
    `"Settled nodes":"${count}","Run time (ms)":"40"}}]}`;
}

const startServer = (t) => (routeServer
  ? startRouteServer(t, { documentRoot, source: SOURCE, target: TARGETS[0] })
  : startStandInFor(t, documentRoot));

// A range input takes its value as a user's drag would set it.
const scrub = (page, value) => page.locator('#animation-scrubber').evaluate((range, v) => {
  range.value = String(v);
  range.dispatchEvent(new Event('input', { bubbles: true }));
}, value);

// Whether a box lies wholly inside the viewport.
async function inView(page, selector) {
  const box = await page.locator(selector).boundingBox();
  const size = page.viewportSize();
  return box !== null && box.y >= 0 && box.x >= 0 && box.y + box.height <= size.height && box.x + box.width <= size.width;
}

test('the page as a place to study algorithms, in Chromium', { timeout: 200000 }, async (t) => {
  assert.ok(existsSync(join(documentRoot, 'vendor', 'leaflet', 'leaflet.js')),
    'www/vendor/leaflet is missing: run "npm ci" in the repository');
  mkdirSync(screenshots, { recursive: true });
  const { base, against } = await startServer(t);
  console.log(`against: ${against}`);
  const catalogue = await (await fetch(`${base}/algorithms_information`)).json();
  // The point-to-point algorithms (those with the reference check) are
  // compared, and their requests are the queries.
  const compared = catalogue.Algorithms
    .filter((a) => !a.Demonstration && (a.Parameter || []).some((p) => p.Name === 'checkReference')).map((a) => a.Key);
  assert.ok(compared.length >= 4, `the catalogue offers only ${compared}`);
  const isQuery = (url) => compared.includes(new URL(url).pathname.slice(1));

  const browser = await launchChromium(t);
  // Answers can be replaced: a generated big one, or one made wrong on purpose.
  const control = { fulfill: null, tamper: null };
  const { context, offsite } = await loopbackContext(browser, { viewport: { width: 1280, height: 800 } },
    async (route, request) => {
      if (!isQuery(request.url())) return route.continue();
      if (control.fulfill) {
        const body = control.fulfill;
        control.fulfill = null;
        return route.fulfill({ status: 200, contentType: 'application/json', body });
      }
      if (control.tamper && pathOf(request.url()) === control.tamper.key) {
        const response = await route.fetch();
        return route.fulfill({ response, body: JSON.stringify(control.tamper.change(await response.json())) });
      }
      return route.continue().catch(() => {});
    });
  context.setDefaultTimeout(WAIT_MS);
  const pageErrors = [];
  const watch = (page) => {
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
    return page;
  };
  const done = (page) => page.waitForFunction(() => ['done', 'no-route'].includes(document.querySelector('#status').dataset.kind));

  // ---- start-up: the roads drawn without tiles, only the road algorithms.
  const page = watch(await context.newPage());
  const started = Date.now();
  await page.goto(`${base}/?tiles=none`);
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForSelector('body[data-overview]');
  const ready = Date.now() - started;
  const overview = await (await fetch(`${base}/road_overview`)).json();
  assert.equal(await page.locator('body').getAttribute('data-overview'), String(overview.Segments.length / 2));
  assert.ok(overview.Segments.length / 2 > 1000, `a thin overview: ${overview.Segments.length / 2} segments`);
  assert.ok(Number(await page.locator('#map').getAttribute('data-overview-segments')) > 1000, 'few roads drawn');
  const inked = await page.evaluate(() => {
    const canvas = document.querySelector('canvas.road-overview');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let painted = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) painted += 1;
    return painted / (data.length / 4);
  });
  assert.ok(inked > 0.002, `the overview paints ${(inked * 100).toFixed(2)} % of its canvas`);
  console.log(`start-up: ready with the road overview (${overview.Segments.length / 2} segments, ${inked * 100 | 0}% of the canvas inked) in ${ready} ms`);
  const offered = await page.locator('#algorithm option').evaluateAll((options) => options.map((o) => o.value));
  const own = catalogue.Algorithms.filter((a) => !a.Demonstration).map((a) => a.Key);
  assert.deepEqual(offered, own);
  assert.ok(catalogue.Algorithms.some((a) => a.Demonstration), 'the catalogue marks no demonstration entry');
  assert.equal(await page.locator('#echo-card').isHidden(), true, 'the echo card is shown on a road network');
  assert.deepEqual(await page.locator('#compare-choices input').evaluateAll((boxes) => boxes.map((b) => b.value)), own);

  // Tiles that fail leave the roads drawn as well.
  const closedPort = await freePort();
  const failing = watch(await context.newPage());
  const errorsBefore = pageErrors.length;
  await failing.goto(`${base}/?tiles=${encodeURIComponent(`http://127.0.0.1:${closedPort}/{z}/{x}/{y}.png`)}`);
  await failing.locator('#errors .message.notice[data-channel="tiles"]').waitFor();
  await failing.locator('canvas.road-overview').waitFor({ state: 'attached' });
  await failing.close();
  // The failed tiles are logged by the browser itself.
  const added = pageErrors.splice(errorsBefore);
  pageErrors.push(...added.filter((text) => !/^Failed to load resource: net::ERR_CONNECTION_REFUSED$/.test(text)));

  // ---- the hint for a mouse, the end menu from the mouse and the keyboard.
  assert.match(await page.locator('#hint').innerText(), /right-click, or Shift\+F10 on the focused map/);
  const mapBox = await page.locator('#map').boundingBox();
  await page.mouse.click(mapBox.x + mapBox.width / 2, mapBox.y + mapBox.height / 2, { button: 'right' });
  await page.locator('.end-menu').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Set as source');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Set as target');
  await page.keyboard.press('Escape');
  await page.locator('.end-menu').waitFor({ state: 'detached' });
  await page.locator('#map').focus();
  await page.keyboard.press('Shift+F10');
  await page.locator('.end-menu').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('.end-menu').waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'map', 'Escape does not give the focus back');
  assert.equal(await page.locator('.end-source, .end-target').count(), 0, 'the closed menu placed an end');

  // ---- a link with values that cannot be used says so.
  await page.goto(`${base}/?tiles=none&algorithm=nosuch&source=91,200&p.maxSettled=abc&compare=dijkstra,nosuch`);
  await page.waitForSelector('body[data-ready="true"]');
  const linkNote = await page.locator('#errors .message[data-channel="link"]').innerText();
  for (const part of [/algorithm=nosuch is not offered here; \S.* is shown/, /source=91,200 was ignored: Latitude 91 is outside/,
    /p\.maxSettled=abc is not a valid int; the default 0 is used/, /compare: nosuch is not offered/]) {
    assert.match(linkNote, part);
  }
  assert.equal(await page.locator('#source-field').inputValue(), '');

  // ---- one run: its figures in the status, the summary in view however
  // far the panel is scrolled; a search stopped early says why.
  let answer = page.waitForResponse((r) => pathOf(r.url()) === 'dijkstra');
  await page.goto(`${base}/?tiles=none&algorithm=dijkstra&${ends(TARGETS[0])}`);
  let body = await (await answer).json();
  await done(page);
  const figures = body.ResultSet[0].Parameter;
  const settledText = Number(figures['Settled nodes']).toLocaleString('en');
  assert.match(await page.locator('#status').innerText(), new RegExp(
    `^Dijkstra: ${km(Number(figures['Length (m)']))}, ${clock(Number(figures['Travel time (s)']))}, ${settledText} nodes settled, ` +
    `[\\d.]+ ms run time \\(query \\d+, \\d+ ms in all\\)\\.$`));
  await page.locator('#panel').evaluate((panel) => { panel.scrollTop = panel.scrollHeight; });
  assert.ok(await inView(page, '#status'), 'the status is out of view at 1280x800');
  const history0 = await page.evaluate(() => history.length);

  const limited = page.waitForResponse((r) => pathOf(r.url()) === 'dijkstra' && new URL(r.url()).searchParams.get('maxSettled') === '100');
  await page.locator('#parameters [data-param="maxSettled"] input').fill('100');
  await page.locator('#parameters [data-param="maxSettled"] input').press('Tab');
  body = await (await limited).json();
  const reason = body.ResultSet[0].Parameter['No route'];
  assert.ok(reason, 'a search of 100 settled nodes found a route');
  await page.waitForFunction(() => document.querySelector('#status').dataset.kind === 'no-route');
  assert.equal(await page.locator('#status').innerText(), `No route: ${reason}`);
  assert.ok(await inView(page, '#status'), 'the "No route" status is out of view');

  // ---- history: an entry per run; Back and Forward bring each back.
  await page.locator('#parameters [data-param="maxSettled"] input').fill('0');
  for (const target of TARGETS.slice(1)) {
    answer = page.waitForResponse((r) => isQuery(r.url()));
    await page.locator('#target-field').fill(`${target.lat}, ${target.lon}`);
    await page.locator('#target-field').press('Enter');
    await answer;
    await done(page);
  }
  assert.equal(await page.evaluate(() => history.length), history0 + 3, 'three runs, three entries');
  const targetShown = () => page.locator('#target-field').inputValue();
  answer = page.waitForResponse((r) => isQuery(r.url()) && Number(new URL(r.url()).searchParams.get('TargetLat')).toFixed(4) === TARGETS[1].lat.toFixed(4));
  await page.goBack();
  await answer;
  await done(page);
  assert.equal(await targetShown(), `${TARGETS[1].lat.toFixed(6)}, ${TARGETS[1].lon.toFixed(6)}`);
  answer = page.waitForResponse((r) => isQuery(r.url()) && new URL(r.url()).searchParams.get('maxSettled') === '100');
  await page.goBack();
  await answer;
  await page.waitForFunction(() => document.querySelector('#status').dataset.kind === 'no-route');
  assert.equal(await page.locator('#parameters [data-param="maxSettled"] input').inputValue(), '100');
  answer = page.waitForResponse((r) => isQuery(r.url()) && new URL(r.url()).searchParams.get('maxSettled') === '0');
  await page.goForward();
  await answer;
  await done(page);
  assert.equal(await targetShown(), `${TARGETS[1].lat.toFixed(6)}, ${TARGETS[1].lon.toFixed(6)}`);
  assert.equal(await page.evaluate(() => history.length), history0 + 3, 'Back and Forward made entries');
  assert.equal(new URL(page.url()).origin, base, 'Back left the page');

  // ---- four algorithms compared: the timing, the summary per algorithm,
  // layers stacked by settled nodes, identical routes interleaved, the note
  // on A*'s weak bound for travel times.
  const comparedAnswers = compared.map((key) => page.waitForResponse((r) => pathOf(r.url()) === key));
  await page.goto(`${base}/?tiles=none&algorithm=dijkstra&${ends(TARGETS[0])}&compare=${compared.join(',')}`);
  const bodies = await Promise.all(comparedAnswers.map(async (p) => (await p).json()));
  await done(page);
  // The page's own figure: from the run's start to the drawn table.
  const compareMs = Number(/compared in (\d+) ms/.exec(await page.locator('#status').innerText())[1]);
  const settled = {};
  for (let i = 0; i < compared.length; i += 1) {
    const parameters = bodies[i].ResultSet[0].Parameter;
    settled[compared[i]] = Number(parameters['Settled nodes']);
    const line = await page.locator(`#summary-figures li[data-key="${compared[i]}"] .summary-values`).innerText();
    assert.equal(line, `${km(Number(parameters['Length (m)']))} \u00b7 ${clock(Number(parameters['Travel time (s)']))} \u00b7 ` +
      `${settled[compared[i]].toLocaleString('en')} settled \u00b7 ${Number(Number(parameters['Run time (ms)']).toPrecision(3))} ms`);
  }
  const stacking = await page.locator('canvas.result-nodes').evaluateAll((canvases) => canvases.map((c) => c.dataset.key));
  assert.deepEqual(stacking, [...compared].sort((a, b) => settled[b] - settled[a]), 'the larger search is not below');
  const routes = await page.locator('path.result-path').evaluateAll((paths) => paths.map((p) => [p.getAttribute('stroke-dasharray'), p.getAttribute('stroke-dashoffset'), p.getAttribute('aria-label'), p.getAttribute('role')]));
  const routeOf = (b) => JSON.stringify(pathPoints(b.ResultSet[0].Pathes[0]));
  const sameRoute = bodies.every((b) => routeOf(b) === routeOf(bodies[0]));
  if (sameRoute) {
    assert.ok(routes.every(([dash]) => dash && dash.split(/[ ,]+/).length === 2), `identical routes are not dashed: ${JSON.stringify(routes)}`);
    assert.equal(new Set(routes.map(([, offset]) => offset)).size, compared.length, 'identical routes lie on one another');
  }
  // Each route is named by its algorithm's catalogue name.
  const names = compared.map((key) => catalogue.Algorithms.find((a) => a.Key === key).Name);
  for (const [, , label, role] of routes) {
    const named = /^(.*): Route \(\d+ points\)$/.exec(label || '');
    assert.ok(named && names.includes(named[1]), `the route's label "${label}" does not name a compared algorithm`);
    assert.equal(role, 'img');
  }
  const note = catalogue.Algorithms.find((a) => a.Key === 'astar').Notes?.[0];
  assert.ok(note && note.When.travelTime === 'true', 'the catalogue has no note on A* for travel times');
  assert.equal(await page.locator('#summary-figures li[data-key="astar"] .weak-note').innerText(), note.Text);
  assert.equal(await page.locator('#comparison tr[data-key="astar"] .weak-note-mark').getAttribute('title'), note.Text);
  assert.equal(await page.locator('#summary .weak-note, #comparison .weak-note-mark').count(), 2, 'a note beside another algorithm');
  if (!routeServer) assert.equal(note.Text, ASTAR_NOTE);
  await page.locator('#panel').evaluate((panel) => { panel.scrollTop = panel.scrollHeight; });
  assert.ok(await inView(page, '#summary-figures'), 'the compared figures are out of view at 1280x800');
  await page.locator('#summary').screenshot({ path: join(screenshots, 'study-summary-1280.png') });
  await page.screenshot({ path: join(screenshots, 'study-compare-1280.png') });

  // ---- the animation: in settle order, all four in step, to the end.
  assert.equal(await page.locator('#animation').isVisible(), true);
  assert.equal(await page.locator('#animation-scrubber').getAttribute('max'), String(Math.max(...Object.values(settled))));
  await scrub(page, 100);
  for (const key of compared) {
    assert.equal(await page.locator(`#summary-figures li[data-key="${key}"] .animation-count`).getAttribute('data-settled'),
      String(Math.min(100, settled[key])), `${key} at 100 settled`);
  }
  await page.locator('#animation-speed').selectOption('4');
  await page.locator('#animation-play').click();
  await page.waitForFunction(() => Number(document.querySelector('#map').dataset.animationValue) > Number(document.querySelector('#animation-scrubber').max) / 2);
  await page.screenshot({ path: join(screenshots, 'study-animation.png') });
  await page.waitForFunction(() => document.querySelector('#map').dataset.animation === 'paused', null, { timeout: 30000 });
  const searchNodes = (b) => b.ResultSet.filter((r) => r.Parameter['Settled nodes'] !== undefined).reduce((n, r) => n + nodeCount(r), 0);
  const shownNodes = bodies.reduce((n, b) => n + searchNodes(b), 0);
  assert.equal(await page.locator('#map').getAttribute('data-animation-shown'), String(shownNodes));
  for (const key of compared) {
    assert.equal(await page.locator(`#summary-figures li[data-key="${key}"] .animation-count`).getAttribute('data-settled'),
      String(settled[key]), `${key} at the end of the animation`);
  }
  assert.equal(await page.locator('path.route-pending').count(), 0, 'a route still pending at the end');

  // ---- small maps, one per algorithm, driven by the same scrubber.
  await page.locator('#layout-choice input[value="multiples"]').check();
  await page.locator('.multiple canvas.small-nodes').nth(compared.length - 1).waitFor();
  assert.deepEqual(await page.locator('.multiple').evaluateAll((cells) => cells.map((c) => c.dataset.key)), compared);
  assert.equal(new URL(page.url()).searchParams.get('layout'), 'multiples');
  await scrub(page, 50);
  const smallOverviews = await page.locator('.multiple canvas.road-overview').count();
  assert.equal(smallOverviews, compared.length, 'a small map without the roads');
  await page.screenshot({ path: join(screenshots, 'study-small-maps.png') });
  await page.locator('#layout-choice input[value="single"]').check();
  await page.locator('#multiples').waitFor({ state: 'hidden' });

  // ---- the reference check: a tick per algorithm, and a cross the page
  // does not let go of when one is wrong (made so on the way: its answer
  // gets a longer route than the reference's).
  const switchName = (catalogue.Algorithms.find((a) => a.Key === 'dijkstra').Parameter
    .find((p) => p.Type === 'bool' && /reference/i.test(`${p.Name} ${p.Display}`)) || {}).Name;
  let checkBase = base;
  let checking = switchName;
  if (!switchName) {
    checkBase = (await startStandInFor(t, documentRoot)).base;
    checking = 'checkReference';
    console.log('reference check: this server has no switch for it; checked against the stand-in');
  } else {
    console.log(`reference check: the server's "${switchName}"`);
  }
  const checked = watch(await context.newPage());
  const checkedAnswers = compared.map((key) => checked.waitForResponse((r) => pathOf(r.url()) === key));
  await checked.goto(`${checkBase}/?tiles=none&algorithm=dijkstra&${ends(TARGETS[0])}&compare=${compared.join(',')}&p.${checking}=true`);
  await Promise.all(checkedAnswers);
  await done(checked);
  assert.deepEqual(await checked.locator('#comparison tbody tr').evaluateAll((rows) => rows.map((r) => r.querySelector('td.exactness')?.className)),
    compared.map(() => 'exactness exact'));
  assert.equal(await checked.locator('.inexact-alert').count(), 0);
  control.tamper = {
    key: 'astar',
    change: (data) => {
      const parameters = data.ResultSet[0].Parameter;
      parameters['Length (m)'] = String(Number(parameters['Length (m)']) + 250);
      parameters.Exact = 'false';
      return data;
    },
  };
  const rechecked = compared.map((key) => checked.waitForResponse((r) => pathOf(r.url()) === key));
  await checked.locator('#compare-run').click();
  await Promise.all(rechecked);
  await done(checked);
  control.tamper = null;
  assert.equal(await checked.locator('#comparison tr[data-key="astar"] td.exactness').getAttribute('class'), 'exactness inexact');
  assert.equal(await checked.locator('#comparison tr[data-key="astar"] td.exactness').innerText(), '\u2717\nnot exact');
  assert.equal(await checked.locator('#comparison td.exactness.exact').count(), compared.length - 1);
  const alert = checked.locator('#summary-alerts .inexact-alert');
  assert.match(await alert.innerText(), /^A\* is not exact: length [\d.]+ m against the reference [\d.]+ m\.$/);
  assert.equal(await checked.locator('#summary-alerts button').count(), 0, 'the cross can be dismissed');
  await checked.locator('#panel').evaluate((panel) => { panel.scrollTop = panel.scrollHeight; });
  assert.ok(await inView(checked, '#summary-alerts'), 'the cross is out of view');
  await checked.close();

  // ---- a pin dragged: the route follows, throttled, and the drop wins.
  await page.goto(`${base}/?tiles=none&algorithm=contractionHierarchies&${ends(TARGETS[0])}`);
  await done(page);
  const sentDuringDrag = [];
  const onRequest = (request) => { if (isQuery(request.url())) sentDuringDrag.push(request); };
  page.on('request', onRequest);
  const pin = await page.locator('.end-target').boundingBox();
  const grab = { x: pin.x + pin.width / 2, y: pin.y + pin.height / 2 };
  await page.mouse.move(grab.x, grab.y);
  await page.mouse.down();
  const dragStart = Date.now();
  for (let step = 1; step <= 16; step += 1) {
    await page.mouse.move(grab.x - 5 * step, grab.y + 4 * step);
    await page.waitForTimeout(70);
  }
  const whileDragging = sentDuringDrag.length;
  const dragMs = Date.now() - dragStart;
  await page.mouse.up();
  await page.waitForFunction(() => !document.querySelector('#map').classList.contains('results-stale'));
  await done(page);
  page.off('request', onRequest);
  const last = sentDuringDrag[sentDuringDrag.length - 1];
  assert.equal((await last.response()).status(), 200);
  assert.ok(whileDragging >= 1, 'nothing was sent while the pin moved');
  assert.ok(whileDragging <= Math.ceil(dragMs / 300) + 1, `${whileDragging} queries in ${dragMs} ms of dragging`);
  const dropped = (await page.locator('#target-field').inputValue()).split(',').map(Number);
  assert.equal(Number(new URL(last.url()).searchParams.get('TargetLat')).toFixed(6), dropped[0].toFixed(6));
  assert.equal(Number(new URL(last.url()).searchParams.get('TargetLon')).toFixed(6), dropped[1].toFixed(6));

  // ---- a 100,000-node answer: first paint, longest frame, the animation's rate.
  await page.evaluate(() => {
    const frames = { last: performance.now(), longest: 0, on: true };
    const tick = (now) => {
      frames.longest = Math.max(frames.longest, now - frames.last);
      frames.last = now;
      if (frames.on) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    window.frames100k = frames;
  });
  control.fulfill = generatedAnswer(BIG);
  const clicked = await page.evaluate(() => performance.now());
  await page.locator('#run').click();
  await page.waitForFunction((n) => document.querySelector('#map').dataset.canvasNodes === String(n), BIG, { timeout: 60000 });
  const painted = await page.evaluate(() => new Promise((resolvePaint) => requestAnimationFrame(() => requestAnimationFrame(() => resolvePaint(performance.now())))));
  const longest = await page.evaluate(() => { window.frames100k.on = false; return window.frames100k.longest; });
  await page.locator('#animation-speed').selectOption('4');
  await page.locator('#animation-play').click();
  await page.evaluate(() => {
    const frames = { count: 0, started: performance.now(), longest: 0, last: performance.now() };
    const tick = (now) => {
      frames.count += 1;
      frames.longest = Math.max(frames.longest, now - frames.last);
      frames.last = now;
      if (document.querySelector('#map').dataset.animation === 'playing') requestAnimationFrame(tick);
      else frames.ended = now;
    };
    window.animationFrames = frames;
    requestAnimationFrame(tick);
  });
  await page.waitForFunction(() => window.animationFrames.ended !== undefined, null, { timeout: 30000 });
  const animation = await page.evaluate(() => window.animationFrames);
  assert.equal(await page.locator('#map').getAttribute('data-animation-shown'), String(BIG));
  const fps = (animation.count * 1000) / (animation.ended - animation.started);
  console.log(`100,000-node answer: click to first paint ${(painted - clicked).toFixed(0)} ms (goal 1,000), longest frame ` +
    `${longest.toFixed(0)} ms (goal 50); animation ${fps.toFixed(0)} frames/s (goal 30), longest animation frame ${animation.longest.toFixed(0)} ms`);
  console.log(`${compared.length}-way comparison on Monaco: ${compareMs} ms from the run's start to the drawn table`);

  // ---- on a phone: the summary in view, the hint for touch, tap targets.
  const phoneContext = await loopbackContext(browser, { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true },
    (route) => route.continue());
  t.after(() => phoneContext.context.close());
  const phone = watch(await phoneContext.context.newPage());
  const phoneAnswers = compared.map((key) => phone.waitForResponse((r) => pathOf(r.url()) === key));
  // Lengths this time: A*'s bound is tight for them, so no note.
  await phone.goto(`${base}/?tiles=none&algorithm=dijkstra&${ends(TARGETS[0])}&compare=${compared.join(',')}&p.travelTime=false`);
  await Promise.all(phoneAnswers);
  await done(phone);
  assert.equal(await phone.locator('#summary .weak-note, #comparison .weak-note-mark').count(), 0, 'a note for lengths');
  assert.match(await phone.locator('#hint').innerText(), /^Tap the map/);
  assert.doesNotMatch(await phone.locator('#hint').innerText(), /right-click|arrow keys/);
  assert.ok(await inView(phone, '#summary'), 'the summary is out of view at 390x844');
  await phone.locator('#panel').evaluate((panel) => { panel.scrollTop = panel.scrollHeight; });
  assert.ok(await inView(phone, '#summary'), 'the summary scrolls out of view at 390x844');
  await phone.locator('#summary').screenshot({ path: join(screenshots, 'study-summary-390.png') });
  await phone.screenshot({ path: join(screenshots, 'study-phone.png') });
  // A target is the control with its labels: tapping a label works the control.
  const small = await phone.evaluate(() => {
    const controls = [...document.querySelectorAll('#panel button, #panel input, #panel select, .leaflet-control-zoom a')];
    const visible = (node) => node.getClientRects().length > 0 && getComputedStyle(node).visibility !== 'hidden';
    return controls.filter(visible).map((node) => {
      const boxes = [node, ...(node.labels || [])].map((n) => n.getBoundingClientRect());
      const big = boxes.some((b) => b.width >= 44 && b.height >= 44);
      return big ? null : `${node.tagName.toLowerCase()}#${node.id || node.value || node.textContent.trim()} ${boxes.map((b) => `${Math.round(b.width)}x${Math.round(b.height)}`).join('/')}`;
    }).filter(Boolean);
  });
  assert.deepEqual(small, [], 'tap targets under 44 px on a phone');

  for (const name of ['study-summary-1280.png', 'study-summary-390.png', 'study-animation.png']) {
    assert.ok(statSync(join(screenshots, name)).size > 5000, `${name} is suspiciously small`);
  }
  console.log(`screenshots: ${screenshots}/study-*.png`);
  assert.deepEqual(pageErrors, [], 'the page threw or logged errors');
  assert.deepEqual(offsite.concat(phoneContext.offsite), [], 'the page tried to reach other hosts');
});
