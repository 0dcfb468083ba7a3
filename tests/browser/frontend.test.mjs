// Drives the sample front-end in www/ in a real Chromium against the real
// server on 127.0.0.1.
//
// Environment:
//   FRONTEND_SERVER      path of the server binary (default build/HalloWorldOrvane)
//   FRONTEND_SCREENSHOT  where the screenshot goes (default build/frontend.png)
//
// The page runs with ?tiles=none, and every request that is not addressed to
// 127.0.0.1 is aborted and recorded; a recorded one fails the test.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import {
  findOnPath, freePort, repository, shippedRoot as documentRoot, startProgram, stopProgram, withTimeout,
} from './BrowserHarness.mjs';

const serverBinary = resolve(process.env.FRONTEND_SERVER || join(repository, 'build', 'HalloWorldOrvane'));
const screenshotPath = resolve(process.env.FRONTEND_SCREENSHOT || join(repository, 'build', 'frontend.png'));

const WAIT_MS = 10000;

// The demonstration data: the source is placed on point 0, the target on
// point 5 and then dragged to point 1.
const POINT_0 = { lat: 49.013747, lon: 8.420266 };
const POINT_5 = { lat: 49.009232, lon: 8.403902 };
const POINT_1 = { lat: 49.01254, lon: 8.415863 };
const COLORS = { orange: '#DF9B1B', blue: 'rgb(70, 100, 170)', red: 'rgb(162, 34, 35)', green: 'rgb(0, 150, 130)' };

// Where a position lies on the screen, found from the drawn bounding box of
// the data (its corners are the rounded box the server sends).
const BOX = { minLat: 49.0069, minLon: 8.40364, maxLat: 49.0154, maxLon: 8.42566 };
const mercator = (lat) => Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360));
function toScreen(box, position) {
  return {
    x: box.left + ((position.lon - BOX.minLon) / (BOX.maxLon - BOX.minLon)) * box.width,
    y: box.top + ((mercator(BOX.maxLat) - mercator(position.lat)) /
      (mercator(BOX.maxLat) - mercator(BOX.minLat))) * box.height,
  };
}

function near(actual, expected, tolerance, what) {
  assert.ok(Math.abs(actual - expected) <= tolerance,
    `${what}: ${actual} is not within ${tolerance} of ${expected}`);
}

const isQuery = (url) => new URL(url).pathname === '/halloWorldServlet';

test('the sample front-end works against the server in Chromium', { timeout: 150000 }, async (t) => {
  const chromiumPath = findOnPath('chromium');
  assert.ok(chromiumPath, 'chromium is not on PATH (Debian package "chromium")');
  assert.ok(existsSync(serverBinary), `no server binary at ${serverBinary}`);
  assert.ok(existsSync(join(documentRoot, 'vendor', 'leaflet', 'leaflet.js')),
    'www/vendor/leaflet is missing: run "npm ci" in the repository');
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch (error) {
    assert.fail(`playwright-core is not installed (run "npm ci"): ${error.message}`);
  }

  const port = await freePort();
  const server = await startProgram(serverBinary, ['-d', documentRoot, '-p', String(port)], port,
    '/bounding_box', WAIT_MS);
  t.after(() => stopProgram(server));
  const base = `http://127.0.0.1:${port}`;

  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--disable-quic'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args, timeout: 30000 });
  t.after(() => withTimeout(browser.close(), 10000, 'closing the browser').catch(() => {}));

  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  context.setDefaultTimeout(WAIT_MS);
  context.setDefaultNavigationTimeout(15000);

  // Every request passes through here: nothing may leave this machine, and
  // a few steps below hold or fail a query on purpose.
  const offsite = [];
  const control = { hold: null, failNext: false };
  await context.route('**/*', async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    if (url.hostname !== '127.0.0.1') {
      offsite.push(request.url());
      return route.abort('blockedbyclient');
    }
    if (isQuery(request.url()) && control.failNext) {
      control.failNext = false;
      return route.abort('failed');
    }
    if (isQuery(request.url()) && control.hold) {
      const hold = control.hold;
      control.hold = null;
      hold.seen(request);
      await hold.released;
      return route.continue().catch(() => {}); // the page may have given up on it meanwhile
    }
    return route.continue();
  });

  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));

  await page.goto(`${base}/?tiles=none`);
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await page.locator('#errors .message').count(), 0,
    `the page reports problems: ${await page.locator('#errors').innerText()}`);

  // The catalogue: the chooser offers the algorithm, the echo has its own card.
  assert.equal(await page.locator('#algorithm option:checked').innerText(), 'Hello World!');
  assert.equal(await page.locator('#algorithm option').count(), 1);
  assert.equal(await page.locator('#echo-card').isVisible(), true);
  assert.equal(await page.locator('#echo-title').textContent(), 'JSON Texteingabe');

  // The form: the four inputs in the catalogue's order with their defaults.
  const readForm = () => page.evaluate(() => [...document.querySelectorAll('#parameters .param')].map((row) => ({
    name: row.dataset.param,
    label: row.querySelector('label').textContent,
    inputs: [...row.querySelectorAll('input')].map((input) => (input.type === 'checkbox'
      ? { type: 'checkbox', checked: input.checked }
      : { type: input.type, value: input.value, ...(input.dataset.unit ? { unit: input.dataset.unit } : {}) })),
    ...(row.querySelector('output') ? { total: row.querySelector('output').textContent } : {}),
  })));
  assert.deepEqual(await readForm(), [
    { name: 'aBool', label: 'a checkbox', inputs: [{ type: 'checkbox', checked: true }] },
    { name: 'aDouble', label: 'some double value', inputs: [{ type: 'number', value: '3.1415926' }] },
    {
      name: 'aTime', label: 'some time', total: '3723', inputs: [
        { type: 'number', value: '1', unit: 'h' }, { type: 'number', value: '2', unit: 'm' },
        { type: 'number', value: '3', unit: 's' }],
    },
    { name: 'anInt', label: 'some integer value', inputs: [{ type: 'number', value: '42' }] },
  ]);

  // The map view is fitted to the data's bounding box.
  const mapBox = await page.locator('#map').boundingBox();
  const box = await page.locator('path.data-bounds').boundingBox();
  assert.ok(box, 'the bounding box of the data is not drawn');
  assert.ok(box.x >= mapBox.x && box.x + box.width <= mapBox.x + mapBox.width &&
    box.y >= mapBox.y && box.y + box.height <= mapBox.y + mapBox.height, 'the data box is not inside the map');
  assert.ok(box.width > 0.5 * mapBox.width || box.height > 0.5 * mapBox.height,
    `the view is not fitted to the data: box ${box.width}x${box.height} in a map of ${mapBox.width}x${mapBox.height}`);
  const screenBox = { left: box.x, top: box.y, width: box.width, height: box.height };
  const p0 = toScreen(screenBox, POINT_0);
  const p5 = toScreen(screenBox, POINT_5);

  const queryParameters = (request) => Object.fromEntries(new URL(request.url()).searchParams);
  const resultNodes = () => page.evaluate(() => [...document.querySelectorAll('.result-node-dot')].map((dot) => {
    const r = dot.getBoundingClientRect();
    return { info: dot.dataset.info, color: getComputedStyle(dot).backgroundColor, x: r.x + r.width / 2, y: r.y + r.height / 2 };
  }));

  // First click: the source alone.
  let answer = page.waitForResponse((r) => isQuery(r.url()));
  await page.mouse.click(p0.x, p0.y);
  let response = await answer;
  assert.equal(response.status(), 200);
  let sent = queryParameters(response.request());
  near(Number(sent.SourceLat), POINT_0.lat, 0.0003, 'SourceLat of the first click');
  near(Number(sent.SourceLon), POINT_0.lon, 0.0004, 'SourceLon of the first click');
  assert.equal(sent.TargetLat, undefined);
  await page.waitForFunction(() => [...document.querySelectorAll('.result-node-dot')].some((d) => d.dataset.info === 'S'));

  // Second click: the target; the whole Hello World answer is drawn.
  answer = page.waitForResponse((r) => isQuery(r.url()) && new URL(r.url()).searchParams.has('TargetLat'));
  await page.mouse.click(p5.x, p5.y);
  response = await answer;
  assert.equal(response.status(), 200);
  sent = queryParameters(response.request());
  near(Number(sent.SourceLat), POINT_0.lat, 0.0003, 'SourceLat');
  near(Number(sent.SourceLon), POINT_0.lon, 0.0004, 'SourceLon');
  near(Number(sent.TargetLat), POINT_5.lat, 0.0003, 'TargetLat');
  near(Number(sent.TargetLon), POINT_5.lon, 0.0004, 'TargetLon');
  assert.deepEqual([sent.aBool, sent.aDouble, sent.aTime, sent.anInt], ['true', '3.1415926', '3723', '42']);

  await page.waitForFunction(() => document.querySelectorAll('.result-node-dot').length === 2 &&
    document.querySelector('.result-node-dot[data-info="Target"]'));
  const nodes = await resultNodes();
  const source = nodes.find((n) => n.info === 'Source');
  const target = nodes.find((n) => n.info === 'Target');
  assert.ok(source && target, `markers: ${JSON.stringify(nodes)}`);
  assert.equal(source.color, COLORS.blue);
  assert.equal(target.color, COLORS.red);
  near(source.x, p0.x, 5, 'Source marker x');
  near(source.y, p0.y, 5, 'Source marker y');
  near(target.x, p5.x, 5, 'Target marker x');
  near(target.y, p5.y, 5, 'Target marker y');

  const paths = page.locator('path.result-path');
  assert.equal(await paths.count(), 1);
  assert.equal((await paths.first().getAttribute('stroke')).toUpperCase(), COLORS.orange);
  const line = await paths.first().boundingBox();
  near(line.x, Math.min(p0.x, p5.x), 6, 'path left end');
  near(line.x + line.width, Math.max(p0.x, p5.x), 6, 'path right end');
  near(line.y, Math.min(p0.y, p5.y), 6, 'path top end');
  near(line.y + line.height, Math.max(p0.y, p5.y), 6, 'path bottom end');
  assert.match(await page.locator('#legend').innerText(), /Hello World/);

  // The values in force after the run: aTime comes back as 7302.
  const field = (name) => page.locator(`#parameters [data-param="${name}"]`);
  const returned = (name) => page.locator(`#returned tr[data-name="${name}"] td`);
  assert.equal(await field('aTime').locator('output').innerText(), '7302');
  assert.deepEqual(await field('aTime').locator('input').evaluateAll((inputs) => inputs.map((i) => i.value)), ['2', '1', '42']);
  assert.equal(await returned('aTime').innerText(), '7302 (2h 1m 42s)');
  assert.equal(await returned('anInt').innerText(), '42');
  assert.equal(await field('aTime').locator('.field-note').innerText(), 'The algorithm used 7302 in place of 3723.');

  // A changed checkbox runs the query again, with the values now in the form.
  answer = page.waitForResponse((r) => isQuery(r.url()) && new URL(r.url()).searchParams.get('aBool') === 'false');
  await field('aBool').locator('input').uncheck();
  response = await answer;
  sent = queryParameters(response.request());
  assert.equal(sent.aTime, '7302');
  assert.equal(sent.TargetLon !== undefined, true);
  await page.waitForFunction(() => document.querySelector('#returned tr[data-name="aBool"] td')?.textContent === 'false');
  assert.equal(await field('aBool').locator('input').isChecked(), false);

  // A newer query supersedes one still running: the older request is aborted
  // and only the newer answer is shown.
  let seen;
  let release;
  const held = new Promise((resolveSeen) => { seen = resolveSeen; });
  control.hold = { seen, released: new Promise((r) => { release = r; }) };
  const aborted = page.waitForEvent('requestfailed', { predicate: (r) => isQuery(r.url()) });
  await field('anInt').locator('input').fill('7');
  await field('anInt').locator('input').press('Tab');
  const first = await withTimeout(held, WAIT_MS, 'the query after the changed integer');
  assert.equal(new URL(first.url()).searchParams.get('anInt'), '7');
  answer = page.waitForResponse((r) => isQuery(r.url()) && new URL(r.url()).searchParams.get('aBool') === 'true');
  await field('aBool').locator('input').check();
  const failed = await aborted;
  release();
  assert.equal(failed.url(), first.url());
  assert.match(failed.failure().errorText, /ABORTED/);
  response = await answer;
  assert.equal(new URL(response.url()).searchParams.get('anInt'), '7');
  await page.waitForFunction(() => document.querySelector('#returned tr[data-name="aBool"] td')?.textContent === 'true');
  assert.equal(await returned('anInt').innerText(), '7');
  assert.equal(await page.locator('#errors .message').count(), 0);

  // The JSON echo.
  const echoed = { greeting: 'hallo welt', list: [1, 2.5, 'drei'], nested: { ok: true } };
  answer = page.waitForResponse((r) => new URL(r.url()).pathname === '/jsonservlet');
  await page.locator('#echo-input').fill(JSON.stringify(echoed));
  await page.locator('#echo-send').click();
  response = await answer;
  assert.equal(new URL(response.url()).searchParams.get('input'), JSON.stringify(echoed));
  await page.waitForFunction(() => document.querySelector('#echo-output').textContent.includes('hallo welt'));
  assert.deepEqual(JSON.parse(await page.locator('#echo-output').innerText()), echoed);

  mkdirSync(dirname(screenshotPath), { recursive: true });
  await page.locator('#panel').evaluate((panel) => { panel.scrollTop = 0; });
  await page.screenshot({ path: screenshotPath });
  assert.ok(statSync(screenshotPath).size > 10000, 'the screenshot is suspiciously small');

  // Dragging the target's pin from point 5 to point 1 runs the query again.
  const p1 = toScreen(screenBox, POINT_1);
  const pin = await page.locator('.end-target').boundingBox();
  const grab = { x: pin.x + pin.width / 2, y: pin.y + pin.height / 2 };
  answer = page.waitForResponse((r) => isQuery(r.url()));
  await page.mouse.move(grab.x, grab.y);
  await page.mouse.down();
  await page.mouse.move(grab.x + (p1.x - p5.x), grab.y + (p1.y - p5.y), { steps: 12 });
  await page.mouse.up();
  response = await answer;
  sent = queryParameters(response.request());
  near(Number(sent.TargetLat), POINT_1.lat, 0.0003, 'TargetLat after the drag');
  near(Number(sent.TargetLon), POINT_1.lon, 0.0004, 'TargetLon after the drag');
  near(Number(sent.SourceLat), POINT_0.lat, 0.0003, 'SourceLat after the drag');
  await page.waitForFunction(([x, y]) => {
    const dot = document.querySelector('.result-node-dot[data-info="Target"]');
    if (!dot) return false;
    const r = dot.getBoundingClientRect();
    return Math.abs(r.x + r.width / 2 - x) <= 5 && Math.abs(r.y + r.height / 2 - y) <= 5;
  }, [p1.x, p1.y]);
  const sourcePin = await page.locator('.end-source').boundingBox();
  near(sourcePin.x + sourcePin.width / 2, p0.x, 3, 'the source pin stays where it was');

  // Errors are shown in the page: an echo that is not JSON ...
  await page.locator('#echo-input').fill('{"broken": [1, 2');
  await page.locator('#echo-send').click();
  // The echo's own errors stand next to its card, not above the form.
  const echoError = page.locator('#echo-card .message.error[data-channel="echo"]');
  await echoError.waitFor();
  assert.match(await echoError.innerText(), /not valid JSON/);
  assert.equal(await page.locator('#echo-output').innerText(), '{"broken": [1, 2');

  // ... and a query that fails on the way; the next good answer clears it.
  control.failNext = true;
  await page.locator('#run').click();
  const queryError = page.locator('#errors .message.error[data-channel="query"]');
  await queryError.waitFor();
  assert.match(await queryError.innerText(), /halloWorldServlet failed/);
  answer = page.waitForResponse((r) => isQuery(r.url()));
  await page.locator('#run').click();
  await answer;
  await queryError.waitFor({ state: 'detached' });

  // Tiles that cannot be fetched leave a working page on a plain background.
  const closedPort = await freePort();
  const second = await context.newPage();
  second.on('pageerror', (error) => pageErrors.push(error.message));
  await second.goto(`${base}/?tiles=${encodeURIComponent(`http://127.0.0.1:${closedPort}/{z}/{x}/{y}.png`)}`);
  await second.waitForSelector('body[data-ready="true"]');
  await second.locator('#errors .message.notice[data-channel="tiles"]').waitFor();
  assert.equal(await second.locator('#errors .message.error').count(), 0);
  assert.ok(await second.locator('path.data-bounds').boundingBox(), 'no data box without tiles');
  assert.equal(await second.locator('#parameters .param').count(), 4);

  assert.deepEqual(pageErrors, [], 'the page threw');
  assert.deepEqual(offsite, [], 'the page tried to reach other hosts');
  console.log(`screenshot: ${screenshotPath}`);
});
