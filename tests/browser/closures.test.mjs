// Roads closed live, in a real Chromium against the route-planning server on
// Monaco: a segment on the route of the current pair is closed with a click
// in the "close roads" mode; the address holds it, every compared algorithm
// runs again with it, those that take closures agree on a longer route (or
// none) that avoids it, contraction hierarchies say they cannot; a second
// click reopens it and the first route is back; a reload of the address with
// the closure draws the crossed segment again and sends it.
//
// Environment: ROUTE_SERVER and ROUTE_DATA, as for roadnetwork.test.mjs (the
// stand-in answers no /roadSegment, so without ROUTE_SERVER this test is
// skipped with a message); CLOSURES_SCREENSHOT, where the page with the
// closed road goes (default build/closures.png).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import {
  accessibilityViolations, launchChromium, openLoopbackPage, pathPoints, repository, routeServer,
  shippedRoot as documentRoot, startRouteServer,
} from './BrowserHarness.mjs';

const screenshotPath = resolve(process.env.CLOSURES_SCREENSHOT || join(repository, 'build', 'closures.png'));

const WAIT_MS = 15000;
// Monaco-Ville (by the palace) to Monte-Carlo (by the casino).
const SOURCE = { lat: 43.7311, lon: 7.4197 };
const TARGET = { lat: 43.7396, lon: 7.4277 };
// Close enough that a segment of a few metres is many pixels long.
const ZOOM = 18;

const sameSegment = (answer, a, b) =>
  (answer.From.join() === a.join() && answer.To.join() === b.join()) ||
  (answer.From.join() === b.join() && answer.To.join() === a.join());

// Whether the route runs along the segment from a to b, either way.
const usesSegment = (points, a, b) => points.some((p, i) => i > 0 && sameSegment({ From: points[i - 1], To: p }, a, b));

test('roads closed live on Monaco, in Chromium', { timeout: 150000 }, async (t) => {
  if (!routeServer) {
    t.skip('no ROUTE_SERVER: the stand-in answers no /roadSegment');
    return;
  }
  assert.ok(existsSync(join(documentRoot, 'vendor', 'leaflet', 'leaflet.js')),
    'www/vendor/leaflet is missing: run "npm ci" in the repository');
  const { base } = await startRouteServer(t, { documentRoot, source: SOURCE, target: TARGET });

  // Every point-to-point algorithm of the catalogue is compared.
  const catalogue = await (await fetch(`${base}/algorithms_information`)).json();
  const compared = catalogue.Algorithms.filter((a) => !a.Demonstration && a.Parameter.some((p) => p.Name === 'checkReference'))
    .map((a) => a.Key);
  const taking = compared.filter((key) => catalogue.Algorithms.find((a) => a.Key === key).Parameter.some((p) => p.Name === 'closures'));
  assert.ok(compared.length >= 4 && compared.includes('dijkstra'), `the catalogue offers only ${compared}`);
  assert.deepEqual(taking, compared, 'every route algorithm takes closures');

  const browser = await launchChromium(t);
  // Refusals (the 422 of contraction hierarchies, the 400 of an unknown arc)
  // are logged by the browser itself.
  const { page, pageErrors, offsite } = await openLoopbackPage(t, browser, WAIT_MS,
    /^Failed to load resource: the server responded with a status of (400|422)/);
  // The answers of one run of every compared algorithm with `closures` as sent.
  const runOfAll = (closures) => Promise.all(compared.map((key) => page.waitForResponse((r) => {
    const url = new URL(r.url());
    return url.pathname === '/' + key && (url.searchParams.get('closures') || '') === closures;
  }, { timeout: WAIT_MS }).then(async (response) => ({ key, status: response.status(), body: await response.json() }))));
  const done = () => page.waitForFunction(() => ['done', 'no-route'].includes(document.querySelector('#status').dataset.kind) &&
    !document.querySelector('#map').classList.contains('results-stale'));
  const travelTime = (answer) => Number(answer.body.ResultSet[0].Parameter['Travel time (s)']);
  const routeOf = (answer) => pathPoints(answer.body.ResultSet[0].Pathes[0]);

  // The segment to close: of Dijkstra's route, the longest one that the
  // server finds at its own middle. The page looks at that middle from close
  // by, so that it is the centre of the map.
  const ends = `SourceLat=${SOURCE.lat}&SourceLon=${SOURCE.lon}&TargetLat=${TARGET.lat}&TargetLon=${TARGET.lon}`;
  const planned = await (await fetch(`${base}/dijkstra?${ends}&searchSpace=false`)).json();
  const planRoute = pathPoints(planned.ResultSet[0].Pathes[0]);
  const length = (i) => Math.hypot(planRoute[i][0] - planRoute[i - 1][0], (planRoute[i][1] - planRoute[i - 1][1]) * Math.cos(SOURCE.lat * Math.PI / 180));
  let chosen = null;
  for (const i of planRoute.map((_, i) => i).slice(1).sort((x, y) => length(y) - length(x))) {
    const [a, b] = [planRoute[i - 1], planRoute[i]];
    const middle = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
    const found = await (await fetch(`${base}/roadSegment?lat=${middle[0]}&lng=${middle[1]}`)).json();
    if (found.Arcs && sameSegment(found, a, b)) {
      chosen = { a, b, middle, arcs: found.Arcs };
      break;
    }
  }
  assert.ok(chosen, 'no segment of the route is found at its middle');

  const first = runOfAll('');
  await page.goto(`${base}/?tiles=none&algorithm=dijkstra&source=${SOURCE.lat},${SOURCE.lon}` +
    `&target=${TARGET.lat},${TARGET.lon}&compare=${compared.join(',')}&view=${chosen.middle.join(',')},${ZOOM}`);
  await page.waitForSelector('body[data-ready="true"]');
  const before = await first;
  await done();
  for (const answer of before) assert.equal(answer.status, 200, `${answer.key} without closures`);
  const dijkstra = before.find((a) => a.key === 'dijkstra');
  const original = routeOf(dijkstra);
  assert.deepEqual(original, planRoute);
  assert.equal(await page.locator('#agreement').getAttribute('data-agree'), 'true', await page.locator('#agreement').innerText());
  assert.equal(await page.locator('#closures').isVisible(), true, 'no "close roads" control');
  const mapBox = await page.locator('#map').boundingBox();
  const centre = { x: mapBox.x + mapBox.width / 2, y: mapBox.y + mapBox.height / 2 };

  // Closed: the address holds its arcs, every algorithm runs again with them.
  await page.locator('#close-roads').click();
  assert.equal(await page.locator('#close-roads').getAttribute('aria-pressed'), 'true');
  const closures = [...chosen.arcs].map(String).join(',');
  const picked = page.waitForResponse((r) => new URL(r.url()).pathname === '/roadSegment');
  let after = runOfAll(closures);
  await page.mouse.click(centre.x, centre.y);
  assert.deepEqual((await (await picked).json()).Arcs, chosen.arcs, 'the click picked another segment');
  const closed = await after;
  await done();
  assert.equal(new URL(page.url()).searchParams.get('closures'), closures);
  assert.equal(await page.locator('path.closed-road').count(), 1);
  assert.equal(await page.locator('.closed-road-cross').count(), 1);
  mkdirSync(dirname(screenshotPath), { recursive: true });
  await page.screenshot({ path: screenshotPath });
  const detour = closed.find((a) => a.key === 'dijkstra');
  assert.equal(detour.status, 200);
  const noRoute = detour.body.ResultSet[0].Parameter['No route'] !== undefined;
  if (!noRoute) {
    assert.ok(travelTime(detour) > travelTime(dijkstra), `the route did not grow: ${travelTime(detour)} s against ${travelTime(dijkstra)} s`);
    assert.ok(!usesSegment(routeOf(detour), chosen.a, chosen.b), 'the route runs along the closed road');
  }
  for (const answer of closed) {
    if (answer.key === 'contractionHierarchies') {
      assert.equal(answer.status, 422);
      assert.deepEqual(answer.body, { Error: 'Contraction hierarchies: not supported with closures' });
      assert.match(await page.locator('#comparison tr[data-key="contractionHierarchies"] .run-error').innerText(), /not supported with closures/);
      continue;
    }
    assert.equal(answer.status, 200, `${answer.key} with closures: ${JSON.stringify(answer.body)}`);
    if (noRoute) assert.ok(answer.body.ResultSet[0].Parameter['No route'] !== undefined, `${answer.key} found a route`);
    else assert.equal(travelTime(answer), travelTime(detour), `${answer.key} disagrees with Dijkstra`);
  }
  assert.equal(await page.locator('#agreement').getAttribute('data-agree'), 'true', await page.locator('#agreement').innerText());
  assert.match(await page.locator('#agreement').innerText(), new RegExp(`The ${compared.length - 1} answering algorithms agree`));
  assert.deepEqual(await accessibilityViolations(page), [], 'accessibility with a road closed');
  const withClosure = page.url();

  // A small map each: the closed road on every one of the answering runs.
  await page.locator('#layout-choice input[value="multiples"]').check();
  const answering = compared.length - 1;
  await page.waitForFunction((n) => document.querySelectorAll('.multiple').length === n, answering);
  assert.equal(await page.locator('path.small-closed-road').count(), answering);
  await page.locator('#layout-choice input[value="single"]').check();
  await page.waitForFunction(() => document.querySelectorAll('.multiple').length === 0);

  // Reopened: the first route again, nothing crossed, nothing closed in the address.
  after = runOfAll('');
  await page.mouse.click(centre.x, centre.y);
  const reopened = await after;
  await done();
  assert.equal(new URL(page.url()).searchParams.has('closures'), false);
  assert.equal(await page.locator('path.closed-road, .closed-road-cross').count(), 0);
  for (const answer of reopened) {
    assert.equal(answer.status, 200, `${answer.key} after reopening`);
    assert.equal(travelTime(answer), travelTime(dijkstra), `${answer.key} after reopening`);
  }
  assert.deepEqual(routeOf(reopened.find((a) => a.key === 'dijkstra')), original);

  // The address with the closure, loaded anew: the segment drawn crossed
  // where it was, and sent with every query.
  after = runOfAll(closures);
  await page.goto(withClosure);
  await page.waitForSelector('body[data-ready="true"]');
  const reloaded = await after;
  await page.locator('.closed-road-cross').waitFor();
  assert.equal(await page.locator('path.closed-road').count(), 1);
  assert.equal(travelTime(reloaded.find((a) => a.key === 'dijkstra')), travelTime(detour));
  assert.match(await page.locator('#closures-status').innerText(), new RegExp(`1 road closed \\(${chosen.arcs.length} arcs?\\)`));
  const cross = await page.locator('.closed-road-cross').boundingBox();
  const crossAt = { x: cross.x + cross.width / 2, y: cross.y + cross.height / 2 };
  assert.ok(Math.hypot(crossAt.x - centre.x, crossAt.y - centre.y) < 3,
    `the cross is at ${crossAt.x},${crossAt.y}, not at the middle of the closed segment (${centre.x},${centre.y})`);
  console.log(`closed arcs ${closures}: Dijkstra ${travelTime(dijkstra)} s, with the closure ` +
    `${noRoute ? 'no route' : `${travelTime(detour)} s`}`);

  // From the map's menu (the keyboard's way too), outside the mode: reopened.
  after = runOfAll('');
  await page.mouse.click(centre.x, centre.y, { button: 'right' });
  await page.locator('.end-menu button', { hasText: 'Close or reopen the road here' }).click();
  for (const answer of await after) assert.equal(travelTime(answer), travelTime(dijkstra), `${answer.key} reopened from the menu`);
  await done();
  assert.equal(new URL(page.url()).searchParams.has('closures'), false);
  assert.equal(await page.locator('path.closed-road, .closed-road-cross').count(), 0);

  // A link's item that is no arc is named and left out; an id the server
  // does not know reopens the link's roads, and the page says why.
  const broken = new URL(withClosure);
  broken.searchParams.set('closures', `x1,${closures},99999999`);
  await page.goto(broken.href);
  await page.waitForSelector('body[data-ready="true"]');
  const notice = (channel) => page.locator(`#errors .message[data-channel="${channel}"]`);
  await notice('closures').waitFor();
  assert.match(await notice('link').innerText(), /closures: "x1" was ignored/);
  assert.match(await notice('closures').innerText(), /arcs: "99999999" is out of range.*the closed roads of the link were reopened/);
  await page.waitForFunction(() => !new URL(window.location.href).searchParams.has('closures'));
  await done();
  assert.equal(await page.locator('#map').getAttribute('data-closed-arcs'), '0');

  assert.deepEqual(pageErrors, [], 'the page threw or logged errors');
  assert.deepEqual(offsite, [], 'the page tried to reach other hosts');
});
