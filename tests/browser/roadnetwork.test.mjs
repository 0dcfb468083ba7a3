// Drives the front-end in www/ in a real Chromium as a user showing
// route-planning algorithms on Monaco's roads: the catalogue in the form,
// both ends placed by keyboard, a query with its search space, the
// comparison of the four algorithms, the state restored from the link,
// cancelled, timed-out, refused and busy runs, and timed draws of generated
// answers of 100,000 and 1,000,000 nodes (figures printed, not asserted).
//
// Environment:
//   ROUTE_SERVER          RoutePlanningServer binary; without it a stand-in on
//                         a lattice over Monaco answers (RoadNetworkStandIn.mjs)
//   ROUTE_DATA            the road data for it (default data/monaco.osm.pbf)
//   FRONTEND_COMPARE_SCREENSHOT  where the comparison view goes
//                         (default build/frontend-compare.png)
//
// The page runs with ?tiles=none; every request that is not addressed to
// 127.0.0.1 is aborted and recorded, and a recorded one fails the test.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import {
  accessibilityViolations, launchChromium, loopbackContext, nodeCount as nodesOf, pathPoints, repository,
  routeServer, startRouteServer, withTimeout,
} from './BrowserHarness.mjs';
import { MONACO, startStandInFor } from './RoadNetworkStandIn.mjs';

const screenshotPath = resolve(process.env.FRONTEND_COMPARE_SCREENSHOT ||
  join(repository, 'build', 'frontend-compare.png'));

const WAIT_MS = 15000;
const METRICS = ['Length (m)', 'Travel time (s)', 'Settled nodes', 'Run time (ms)'];
// Monaco-Ville (by the palace) to Monte-Carlo (by the casino); a point out at
// sea, far from any road.
const SOURCE = { lat: 43.7311, lon: 7.4197 };
const TARGET = { lat: 43.7396, lon: 7.4277 };
const AT_SEA = { lat: 43.705, lon: 7.455 };
const BIG_ANSWERS = [100000, 1000000];

// The point-to-point algorithms of a catalogue: those with the reference check.
const routeKeys = (catalogue) => catalogue.Algorithms
  .filter((a) => !a.Demonstration && (a.Parameter || []).some((p) => p.Name === 'checkReference')).map((a) => a.Key);
const sent = (request) => Object.fromEntries(new URL(request.url()).searchParams);

// A generated answer: one route and `count` search-space nodes spread over
// Monaco, from a fixed seed.
function generatedAnswer(count, label = () => 'Settled') {
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const nodes = new Array(count);
  for (let i = 0; i < count; i += 1) {
    const lat = (MONACO.minLat + random() * (MONACO.maxLat - MONACO.minLat)).toFixed(7);
    const lon = (MONACO.minLon + random() * (MONACO.maxLon - MONACO.minLon)).toFixed(7);
    nodes[i] = `{"Info":"${label(i)}","Color":"7FA7E0","Pos":{"Lat":${lat},"Lon":${lon}}}`;
  }
  const route = `[{"Lat":${SOURCE.lat},"Lon":${SOURCE.lon}},{"Lat":${TARGET.lat},"Lon":${TARGET.lon}}]`;
  return `{"ResultSet":[{"Info":"Generated","Color":"2F6FB0","Pathes":[{"Info":"Route","Color":"A22223",` +
    `"Nodes":${route}}],"Nodes":[${nodes.join(',')}],"Function":[],"Parameter":{"Settled nodes":"${count}"}}]}`;
}

// A document root of its own: the shipped one plus the generated answers.
function makeDocumentRoot() {
  const root = mkdtempSync(join(tmpdir(), 'orvane-frontend-'));
  cpSync(join(repository, 'www'), root, { recursive: true });
  for (const count of BIG_ANSWERS) writeFileSync(join(root, `generated-${count}.json`), generatedAnswer(count));
  writeFileSync(join(root, 'labelled-300.json'), generatedAnswer(300, (i) => `distance ${i}`));
  return root;
}

function near(actual, expected, tolerance, what) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not within ${tolerance} of ${expected}`);
}

test('the front-end on a road network in Chromium', { timeout: 170000 }, async (t) => {
  assert.ok(existsSync(join(repository, 'www', 'vendor', 'leaflet', 'leaflet.js')),
    'www/vendor/leaflet is missing: run "npm ci" in the repository');
  const documentRoot = makeDocumentRoot();
  t.after(() => rmSync(documentRoot, { recursive: true, force: true }));

  const { base, against } = routeServer
    ? await startRouteServer(t, { documentRoot, source: { lat: 43.73934, lon: 7.42745 }, target: { lat: 43.72930, lon: 7.41600 } })
    : await startStandInFor(t, documentRoot);
  console.log(`against: ${against}`);
  // What is compared and which requests are queries: the server's catalogue says.
  const catalogue = await (await fetch(`${base}/algorithms_information`)).json();
  const compared = routeKeys(catalogue);
  const isQuery = (url) => compared.includes(new URL(url).pathname.slice(1));
  const isQueryRequest = (request) => isQuery(request.url());

  const browser = await launchChromium(t);
  // Queries can be held, answered "busy" or redirected to a generated answer.
  const control = { hold: null, busy: 0, redirect: null, refuse: null };
  const { context, offsite } = await loopbackContext(browser, { viewport: { width: 1280, height: 800 } },
    async (route, request) => {
      if (!isQuery(request.url())) return route.continue();
      if (control.busy > 0) {
        control.busy -= 1;
        return route.fulfill({ status: 503, contentType: 'application/json', body: '{"Error":"The server is busy with another query"}' });
      }
      if (control.refuse && new URL(request.url()).pathname === '/' + control.refuse.key) {
        const { body } = control.refuse;
        control.refuse = null;
        return route.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify(body) });
      }
      if (control.redirect) {
        const url = control.redirect;
        control.redirect = null;
        return route.continue({ url });
      }
      if (control.hold) {
        const hold = control.hold;
        control.hold = null;
        hold.seen(request);
        await hold.released;
      }
      return route.continue().catch(() => {}); // the page may have given up on it meanwhile
    });
  context.setDefaultTimeout(WAIT_MS);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base });

  const holdNextQuery = () => {
    let seen;
    let release;
    const request = new Promise((resolveSeen) => { seen = resolveSeen; });
    control.hold = { seen, released: new Promise((r) => { release = r; }) };
    return { request: withTimeout(request, WAIT_MS, 'the held query'), release: () => release() };
  };

  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  // Refused queries are logged by the browser itself; anything else is the page's.
  page.on('console', (message) => {
    if (message.type() === 'error' && !/^Failed to load resource: the server responded with a status of (422|503)/.test(message.text())) {
      pageErrors.push(message.text());
    }
  });
  const queries = [];
  page.on('request', (request) => { if (isQuery(request.url())) queries.push(request); });
  const nextAnswer = (predicate = () => true) =>
    page.waitForResponse((r) => isQuery(r.url()) && predicate(r), { timeout: WAIT_MS });
  const field = (name) => page.locator(`#parameters [data-param="${name}"]`);
  const errorBox = page.locator('#errors .message.error[data-channel="query"]');

  await page.goto(`${base}/?tiles=none`);
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await page.locator('.message').count(), 0, `the page reports problems: ${await page.locator('#errors').innerText()}`);

  // The catalogue's algorithms in the chooser and in the comparison.
  // The demonstration's entries are not offered on a road network.
  const algorithms = catalogue.Algorithms.filter((a) => !a.Demonstration);
  const offered = await page.locator('#algorithm option').evaluateAll((options) => options.map((o) => [o.value, o.textContent]));
  assert.deepEqual(offered, algorithms.map((a) => [a.Key, a.Name]));
  assert.deepEqual(await page.locator('#compare-choices input').evaluateAll((boxes) => boxes.map((b) => b.value)),
    algorithms.map((a) => a.Key));
  // The shortest-path algorithms the server offers are compared.
  assert.ok(compared.length >= 3 && compared.includes('dijkstra'), `the catalogue offers only ${compared}`);
  console.log(`compared: ${compared.join(', ')}`);
  const formNames = await page.locator('#parameters .param').evaluateAll((rows) => rows.map((r) => r.dataset.param));
  for (const name of ['travelTime', 'searchSpace', 'maxSettled']) assert.ok(formNames.includes(name), `no ${name} field: ${formNames}`);
  await page.locator('#algorithm').selectOption('dijkstra');
  if (!(await field('searchSpace').locator('input').isChecked())) await field('searchSpace').locator('input').check();

  // Both ends by keyboard: typed into the fields, then the target pin moved
  // with the arrow keys. Text that is no position is refused next to its field.
  const queriesBefore = queries.length;
  await page.locator('#source-field').fill('43.73, east');
  await page.locator('#source-field').press('Enter');
  await page.locator('#source-note').waitFor();
  assert.match(await page.locator('#source-note').innerText(), /not "latitude, longitude"/);
  assert.equal(await page.locator('#source-field').getAttribute('aria-invalid'), 'true');
  assert.equal(queries.length, queriesBefore, 'a query went out for an invalid position');
  await page.locator('#source-field').fill(`${SOURCE.lat}, ${SOURCE.lon}`);
  await page.locator('#source-field').press('Enter');
  assert.equal(await page.locator('#source-note').isHidden(), true);
  await page.locator('.end-source').waitFor();
  assert.equal(await page.locator('#next-end input[value="target"]').isChecked(), true, 'the next click should place the target');
  let answer = nextAnswer((r) => new URL(r.url()).searchParams.has('TargetLat'));
  await page.locator('#target-field').fill(`${TARGET.lat} ${TARGET.lon}`); // pasted with a blank
  await page.locator('#target-field').press('Enter');
  let response = await answer;
  let query = sent(response.request());
  near(Number(query.SourceLat), SOURCE.lat, 1e-6, 'SourceLat');
  near(Number(query.SourceLon), SOURCE.lon, 1e-6, 'SourceLon');
  near(Number(query.TargetLat), TARGET.lat, 1e-6, 'TargetLat');
  near(Number(query.TargetLon), TARGET.lon, 1e-6, 'TargetLon');
  assert.equal(query.searchSpace, 'true');
  await page.waitForFunction(() => document.querySelector('#status').dataset.kind === 'done');

  const beforeKeys = queries.length;
  answer = nextAnswer();
  await page.locator('.end-target').focus();
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Shift+ArrowUp');
  response = await answer;
  query = sent(response.request());
  assert.equal(queries.length, beforeKeys + 1, 'the key presses should make one query once the pin rests');
  assert.ok(Number(query.TargetLon) < TARGET.lon - 1e-5, `the target did not move west: ${query.TargetLon}`);
  assert.ok(Number(query.TargetLat) > TARGET.lat + 1e-5, `the target did not move north: ${query.TargetLat}`);
  near(Number(query.SourceLon), SOURCE.lon, 1e-6, 'the source stays');
  const movedTarget = (await page.locator('#target-field').inputValue()).split(',').map(Number);
  near(movedTarget[0], Number(query.TargetLat), 1e-6, 'the target field follows the pin');
  near(movedTarget[1], Number(query.TargetLon), 1e-6, 'the target field follows the pin');

  // The query drawn with its search space: canvas pixels where the nodes
  // are, a legend line per group with its count, a line from each pin to its
  // snapped node with the distance the server reports.
  let body = await response.json();
  await page.waitForFunction(() => document.querySelector('#status').dataset.kind === 'done');
  const result = body.ResultSet[0];
  const nodeCount = nodesOf(result);
  assert.ok(nodeCount > 200, `the search space has only ${nodeCount} nodes`);
  assert.equal(await page.locator('#map').getAttribute('data-canvas-nodes'), String(nodeCount));
  const legendCounts = await page.locator('#legend .legend-group[data-count]').evaluateAll((lines) =>
    lines.map((line) => Number(line.dataset.count)));
  assert.equal(legendCounts.reduce((a, b) => a + b, 0), nodeCount);
  assert.match(await page.locator('#legend').innerText(), new RegExp(`${nodeCount.toLocaleString('en')} nodes`));
  // The route's first point is the snapped source, itself a settled node:
  // the canvas must be coloured there (the SVG and the canvas agree).
  const covered = await page.evaluate(() => {
    const route = document.querySelector('path.result-path');
    const start = route.getPointAtLength(0);
    const matrix = route.getScreenCTM();
    const x = matrix.a * start.x + matrix.c * start.y + matrix.e;
    const y = matrix.b * start.x + matrix.d * start.y + matrix.f;
    const canvas = document.querySelector('canvas.result-nodes');
    const box = canvas.getBoundingClientRect();
    const pixel = canvas.getContext('2d').getImageData(Math.round(x - box.left) - 1, Math.round(y - box.top) - 1, 3, 3).data;
    let opaque = 0;
    for (let i = 3; i < pixel.length; i += 4) if (pixel[i] > 0) opaque += 1;
    return opaque;
  });
  assert.ok(covered > 0, 'no node drawn under the start of the route');
  assert.equal(await page.locator('path.snap-line').count(), 2);
  for (const [end, name] of [['source', 'Source snap (m)'], ['target', 'Target snap (m)']]) {
    const reported = result.Parameter[name];
    if (reported === undefined) continue;
    const shown = await page.locator(`.snap-label-${end}`).innerText();
    near(parseFloat(shown), Number(reported), Math.max(0.01, Number(reported) * 0.001), `${end} snap label "${shown}"`);
  }
  assert.match(await page.locator('.leaflet-control-attribution').innerText(), /OpenStreetMap/);
  await page.locator('#legend .legend-group').first().hover();
  assert.equal(await page.locator('#map.highlighting').count(), 1, 'hovering a legend line highlights nothing');
  await page.mouse.move(5, 5);

  // The comparison on the same ends: one map with a layer per algorithm,
  // and a table of the figures each server answer carries.
  const comparedAnswers = compared.map((key) => nextAnswer((r) => new URL(r.url()).pathname === '/' + key));
  for (const key of compared) await page.locator(`#compare-choices input[value="${key}"]`).check();
  await page.locator('#compare-run').click();
  const comparedBodies = await Promise.all(comparedAnswers.map(async (p) => (await p).json()));
  await page.waitForFunction((n) => document.querySelectorAll('#comparison tbody tr').length === n, compared.length);
  const table = await page.locator('#comparison tbody tr').evaluateAll((rows) => rows.map((row) => ({
    key: row.dataset.key,
    values: [...row.querySelectorAll('td[data-value], td.no-route, td.missing')].map((cell) => cell.dataset.value ?? null),
    best: [...row.querySelectorAll('td')].map((cell) => cell.classList.contains('best')),
  })));
  assert.deepEqual(table.map((row) => row.key), compared);
  for (let i = 0; i < compared.length; i += 1) {
    const parameters = comparedBodies[i].ResultSet.find((r) => r.Parameter[METRICS[0]] !== undefined)?.Parameter || {};
    const expected = METRICS.map((name) => (parameters[name] === undefined ? null : String(Number(parameters[name]))));
    assert.deepEqual(table[i].values, expected, `the table row of ${compared[i]}`);
  }
  const settledColumn = table.map((row) => Number(row.values[2]));
  const fewest = settledColumn.indexOf(Math.min(...settledColumn));
  assert.equal(table[fewest].best[2], true, 'the fewest settled nodes are not marked');
  const pathsShown = await page.locator('path.result-path').count();
  assert.ok(pathsShown >= compared.length, `${pathsShown} routes drawn for ${compared.length} algorithms`);
  await page.locator('#comparison tbody tr[data-key="dijkstra"] input').uncheck();
  const dijkstraPaths = comparedBodies[compared.indexOf('dijkstra')].ResultSet.flatMap((r) => r.Pathes).filter((p) => pathPoints(p).length > 0).length;
  assert.equal(await page.locator('path.result-path').count(), pathsShown - dijkstraPaths);
  await page.locator('#comparison tbody tr[data-key="dijkstra"] input').check();
  assert.equal(await page.locator('path.result-path').count(), pathsShown);
  mkdirSync(dirname(screenshotPath), { recursive: true });
  await page.locator('#fit').click();
  await page.mouse.move(5, 400); // no hover highlight in the picture
  await page.locator('#compare-card').scrollIntoViewIfNeeded();
  await page.screenshot({ path: screenshotPath });
  assert.ok(statSync(screenshotPath).size > 10000, 'the screenshot is suspiciously small');
  console.log(`comparison screenshot: ${screenshotPath}`);
  assert.deepEqual(await accessibilityViolations(page), [], 'accessibility of the comparison view');

  // The link holds the state; a reload brings it back and runs it again.
  await page.locator('#copy-link').click();
  await page.waitForFunction(() => document.querySelector('#link-status').textContent !== '');
  const link = new URL(await page.evaluate(() => navigator.clipboard.readText()));
  assert.equal(link.href, page.url());
  assert.equal(link.searchParams.get('compare'), compared.join(','));
  assert.equal(link.searchParams.get('algorithm'), 'dijkstra');
  assert.equal(link.searchParams.get('p.searchSpace'), 'true');
  assert.equal(link.searchParams.get('tiles'), 'none');
  const view = link.searchParams.get('view').split(',').map(Number);
  const fields = { source: await page.locator('#source-field').inputValue(), target: await page.locator('#target-field').inputValue() };
  const rerun = compared.map((key) => nextAnswer((r) => new URL(r.url()).pathname === '/' + key));
  await page.goto(link.href);
  await page.waitForSelector('body[data-ready="true"]');
  await Promise.all(rerun);
  await page.waitForFunction((n) => document.querySelectorAll('#comparison tbody tr').length === n, compared.length);
  assert.equal(await page.locator('#source-field').inputValue(), fields.source);
  assert.equal(await page.locator('#target-field').inputValue(), fields.target);
  assert.equal(await page.locator('#algorithm').inputValue(), 'dijkstra');
  const restored = new URL(page.url()).searchParams.get('view').split(',').map(Number);
  near(restored[0], view[0], 1e-4, 'view latitude');
  near(restored[1], view[1], 1e-4, 'view longitude');
  assert.equal(restored[2], view[2], 'view zoom');

  // The same link on a phone: map above, panel below, nothing off-limits.
  const phone = await context.newPage();
  phone.on('pageerror', (error) => pageErrors.push(error.message));
  await phone.setViewportSize({ width: 390, height: 844 });
  const phoneRuns = compared.map((key) => phone.waitForResponse((r) => new URL(r.url()).pathname === '/' + key));
  await phone.goto(link.href);
  await Promise.all(phoneRuns);
  await phone.waitForFunction((n) => document.querySelectorAll('#comparison tbody tr').length === n, compared.length);
  const phoneMap = await phone.locator('#map').boundingBox();
  const phonePanel = await phone.locator('#panel').boundingBox();
  assert.ok(phoneMap.width === 390 && phonePanel.y >= phoneMap.y + phoneMap.height - 1, 'the phone layout is not map above panel');
  assert.deepEqual(await accessibilityViolations(phone), [], 'accessibility on a phone');
  await phone.close();
  // One algorithm refused: its row says why, the others are compared.
  control.refuse = { key: 'astar', body: { Error: 'Stopped after the time limit of 1 s' } };
  const partly = compared.map((key) => nextAnswer((r) => new URL(r.url()).pathname === '/' + key));
  await page.locator('#compare-run').click();
  await Promise.all(partly);
  await page.waitForFunction(() => document.querySelector('#comparison tr.refused'));
  assert.match(await page.locator('#comparison tr[data-key="astar"] .run-error').innerText(), /Stopped after the time limit of 1 s \(status 422\)/);
  assert.equal(await page.locator('#comparison tbody tr:not(.refused) td[data-value]').count(), (compared.length - 1) * METRICS.length);
  assert.match(await page.locator('#status').innerText(), new RegExp(`${compared.length} algorithms compared in \\d+ ms; 1 refused`));

  // A settle limit below what a search needs: the row says "no route" and
  // why, in the server's words; the changed field reruns the comparison.
  const limited = compared.map((key) => nextAnswer((r) => new URL(r.url()).pathname === '/' + key &&
    new URL(r.url()).searchParams.get('maxSettled') === '1000'));
  await field('maxSettled').locator('input').fill('1000');
  await field('maxSettled').locator('input').press('Tab');
  const limitedBodies = await Promise.all(limited.map(async (p) => (await p).json()));
  await page.waitForFunction(() => document.querySelector('#status').dataset.kind === 'done');
  let stopped = 0;
  for (let i = 0; i < compared.length; i += 1) {
    const reason = limitedBodies[i].ResultSet[0].Parameter['No route'];
    const cell = page.locator(`#comparison tr[data-key="${compared[i]}"] td`).first();
    if (reason === undefined) {
      assert.ok(await cell.getAttribute('data-value'), `${compared[i]} found a route but shows none`);
      continue;
    }
    stopped += 1;
    assert.equal(await cell.innerText(), 'no route');
    assert.equal(await cell.getAttribute('title'), reason);
  }
  assert.ok(stopped > 0, 'no search stopped at 1,000 settled nodes');
  await field('maxSettled').locator('input').fill('0');

  await page.locator('#run').click(); // back to the one algorithm
  await page.waitForFunction(() => document.querySelector('#comparison').hidden &&
    document.querySelector('#status').dataset.kind === 'done');

  // A slow run: the time is counted, Cancel aborts the request and keeps the
  // points; a changed end dims the results until the newer answer.
  let held = holdNextQuery();
  await page.locator('#run').click();
  const heldRequest = await held.request;
  const firstCount = await page.locator('#status').innerText();
  assert.match(firstCount, /Running Dijkstra\u2026 \d+\.\d s/);
  await page.waitForFunction((before) => document.querySelector('#status').textContent !== before, firstCount);
  const aborted = page.waitForEvent('requestfailed', { predicate: (r) => r === heldRequest });
  await page.locator('#cancel').click();
  assert.match((await aborted).failure().errorText, /ABORTED/);
  held.release();
  await page.waitForFunction(() => /Cancelled after \d+\.\d s; source and target are kept/.test(document.querySelector('#status').textContent));
  assert.equal(await page.locator('#source-field').inputValue(), fields.source);
  assert.equal(await page.locator('#target-field').inputValue(), fields.target);
  assert.equal(await page.locator('.end-source, .end-target').count(), 2);
  assert.equal(await page.locator('#cancel').isDisabled(), true);

  held = holdNextQuery();
  await page.locator('#target-field').fill(`${TARGET.lat}, ${TARGET.lon}`);
  await page.locator('#target-field').press('Enter');
  await held.request;
  assert.equal(await page.locator('#map.results-stale').count(), 1, 'the old results are not dimmed');
  assert.equal(await page.locator('#stale-note').isVisible(), true);
  answer = nextAnswer();
  held.release();
  await answer;
  await page.waitForFunction(() => !document.querySelector('#map').classList.contains('results-stale'));

  // The time-out: a run that takes longer than the set time is given up.
  await page.locator('#timeout').fill('1');
  await page.locator('#timeout').press('Tab');
  held = holdNextQuery();
  const timedOut = page.waitForEvent('requestfailed', { predicate: isQueryRequest });
  await page.locator('#run').click();
  await held.request;
  await timedOut;
  held.release();
  await errorBox.waitFor();
  assert.match(await errorBox.innerText(), /no answer within 1 s/);
  await page.locator('#timeout').fill('60');
  await page.locator('#timeout').press('Tab');

  // Refusals in the server's words next to the form: a position far from
  // any road, a busy server (tried again, then reported).
  answer = nextAnswer();
  await page.locator('#source-field').fill(`${AT_SEA.lat}, ${AT_SEA.lon}`);
  await page.locator('#source-field').press('Enter');
  response = await answer;
  assert.ok(response.status() >= 400 && response.status() < 500, `status ${response.status()} for a position at sea`);
  const refusal = (await response.json()).Error;
  assert.ok(typeof refusal === 'string' && refusal.length > 0, 'the refusal has no "Error" text');
  await page.waitForFunction((text) => document.querySelector('#errors .message[data-channel="query"]')?.textContent.includes(text), refusal);
  assert.match(await errorBox.innerText(), new RegExp(`status ${response.status()}`));
  assert.equal(await page.locator('.end-source, .end-target').count(), 2, 'the refused ends are not kept');

  control.busy = 3;
  const busyBefore = queries.length;
  await page.locator('#source-field').fill(`${SOURCE.lat}, ${SOURCE.lon}`);
  await page.locator('#source-field').press('Enter');
  await page.waitForFunction(() => /busy/.test(document.querySelector('#errors .message[data-channel="query"]')?.textContent || ''));
  assert.equal(queries.length - busyBefore, 3, 'a busy answer is tried twice more, then reported');
  answer = nextAnswer();
  await page.locator('#run').click();
  await answer;
  await errorBox.waitFor({ state: 'detached' });

  // The mouse: a double-click zooms and places nothing; the next click's
  // role can be changed to move the source instead of the target.
  const mapBox = await page.locator('#map').boundingBox();
  const zoomBefore = Number(new URL(page.url()).searchParams.get('view').split(',')[2]);
  const beforeDouble = queries.length;
  const ends = { source: await page.locator('#source-field').inputValue(), target: await page.locator('#target-field').inputValue() };
  await page.mouse.dblclick(mapBox.x + 80, mapBox.y + mapBox.height - 80);
  await page.waitForFunction((z) => Number(new URL(location.href).searchParams.get('view').split(',')[2]) > z, zoomBefore);
  await page.waitForTimeout(400);
  assert.equal(queries.length, beforeDouble, 'the double-click sent a query');
  assert.equal(await page.locator('#source-field').inputValue(), ends.source);
  assert.equal(await page.locator('#target-field').inputValue(), ends.target);
  await page.locator('#fit').click();
  await page.locator('#next-end input[value="source"]').check();
  const pin = await page.locator('.end-source').boundingBox();
  answer = nextAnswer();
  await page.mouse.click(pin.x + pin.width / 2 + 40, pin.y + pin.height + 6);
  query = sent((await answer).request());
  assert.ok(Number(query.SourceLon) > SOURCE.lon, `the source did not move east: ${query.SourceLon}`);
  near(Number(query.TargetLat), TARGET.lat, 1e-6, 'the target stays');
  assert.equal(await page.locator('#next-end input[value="target"]').isChecked(), true);
  const beforeMenu = await page.locator('.end-target').boundingBox();
  answer = nextAnswer();
  await page.mouse.click(beforeMenu.x - 30, beforeMenu.y + beforeMenu.height + 6, { button: 'right' });
  await page.locator('.end-menu button', { hasText: 'Set as target' }).click();
  query = sent((await answer).request());
  assert.ok(Number(query.TargetLon) < TARGET.lon, `the menu did not move the target west: ${query.TargetLon}`);
  await page.locator('.end-menu').waitFor({ state: 'detached' }); // the menu closes

  // A number field that holds no number is said to be so, and nothing is sent.
  const maxSettled = field('maxSettled').locator('input');
  await maxSettled.click();
  await maxSettled.press('Control+A');
  await page.keyboard.type('1e');
  const beforeInvalid = queries.length;
  await page.locator('#run').click();
  await field('maxSettled').locator('.field-note').waitFor();
  assert.match(await field('maxSettled').locator('.field-note').innerText(), /not a number/);
  assert.equal(await maxSettled.getAttribute('aria-invalid'), 'true');
  assert.equal(queries.length, beforeInvalid, 'a query went out with an invalid field');
  await maxSettled.fill('5');

  // Clear removes ends and results and offers to reset the parameters.
  await page.locator('#clear').click();
  await page.locator('#clear-offer').waitFor();
  assert.equal(await page.locator('.end-source, .end-target, path.result-path, canvas.result-nodes').count(), 0);
  assert.equal(new URL(page.url()).searchParams.has('source'), false);
  await page.locator('#reset-parameters').click();
  const defaultMax = catalogue.Algorithms.find((a) => a.Key === 'dijkstra').Parameter.find((p) => p.Name === 'maxSettled').DefaultValue;
  assert.equal(await maxSettled.inputValue(), String(defaultMax));
  assert.equal(await page.locator('#clear-offer').isHidden(), true);

  // Drawing figures: generated answers of 100,000 and 1,000,000 nodes, from
  // the click to the painted canvas, then one zoom step.
  await page.locator('#source-field').fill(`${SOURCE.lat}, ${SOURCE.lon}`);
  await page.locator('#source-field').press('Tab');
  answer = nextAnswer();
  await page.locator('#target-field').fill(`${TARGET.lat}, ${TARGET.lon}`);
  await page.locator('#target-field').press('Tab');
  await answer;
  await page.waitForFunction(() => document.querySelector('#status').dataset.kind === 'done');
  // Nodes labelled one by one make one legend line, not one per node.
  control.redirect = `${base}/labelled-300.json`;
  await page.locator('#run').click();
  await page.waitForFunction(() => document.querySelector('#map').dataset.canvasNodes === '300');
  assert.deepEqual(await page.locator('#legend .legend-group[data-count]').evaluateAll((lines) =>
    lines.map((line) => [line.dataset.count, line.textContent])), [['300', '300 labels (300 nodes)']]);

  const figures = [];
  for (const count of BIG_ANSWERS) {
    control.redirect = `${base}/generated-${count}.json`;
    // The longest time between two frames while the answer comes in: how
    // long the page is frozen.
    await page.evaluate(() => {
      const watch = { last: performance.now(), longest: 0, on: true };
      const frame = (now) => {
        watch.longest = Math.max(watch.longest, now - watch.last);
        watch.last = now;
        if (watch.on) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      window.frameWatch = watch;
    });
    const started = await page.evaluate(() => performance.now());
    await page.locator('#run').click();
    await page.waitForFunction((n) => document.querySelector('#map').dataset.canvasNodes === String(n), count, { timeout: 60000 });
    const painted = await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())))));
    const render = Number(await page.evaluate(() => document.body.dataset.lastRenderMs));
    const frozen = await page.evaluate(() => {
      window.frameWatch.on = false;
      return window.frameWatch.longest;
    });
    const draws = Number(await page.locator('#map').getAttribute('data-canvas-draws'));
    const zoomStart = await page.evaluate(() => performance.now());
    await page.locator('.leaflet-control-zoom-in').click();
    await page.waitForFunction((d) => Number(document.querySelector('#map').dataset.canvasDraws) > d, draws, { timeout: 30000 });
    const zoomed = await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(performance.now()))));
    const redraw = Number(await page.locator('#map').getAttribute('data-canvas-draw-ms'));
    assert.match(await page.locator('#legend').innerText(), new RegExp(`${count.toLocaleString('en')} nodes`));
    figures.push({ count, clickToPaint: painted - started, answerToDrawn: render, frozen, zoomStep: zoomed - zoomStart, redraw });
  }
  for (const f of figures) {
    console.log(`drawing ${f.count.toLocaleString('en')} nodes: click to first paint ${f.clickToPaint.toFixed(0)} ms ` +
      `(answer received to drawn ${f.answerToDrawn.toFixed(0)} ms, longest frame ${f.frozen.toFixed(0)} ms); zoom step ${f.zoomStep.toFixed(0)} ms ` +
      `including the 250 ms animation, redraw ${f.redraw.toFixed(1)} ms`);
  }

  assert.deepEqual(pageErrors, [], 'the page threw or logged errors');
  assert.deepEqual(offsite, [], 'the page tried to reach other hosts');
});
