// The isochrone in a real Chromium against the route-planning server on
// Monaco: from a source alone, within a budget, PHAST and then Dijkstra
// (the mode switched in the form). The page draws each band of the answer
// as a group in its own colour with its count in the legend, and both modes
// reach exactly the same nodes in every band.
//
// Environment: ROUTE_SERVER and ROUTE_DATA, as for roadnetwork.test.mjs
// (skipped without ROUTE_SERVER: the stand-in has no isochrone);
// ISOCHRONE_LARGE, a graph file: then the time from the click that places
// the source to the first paint of the isochrone's nodes on that graph is
// printed (Dijkstra, a budget that reaches nearly every node), not asserted.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import {
  launchChromium, nodeCount, openLoopbackPage, routeServer, shippedRoot as documentRoot, startRouteServer,
} from './BrowserHarness.mjs';

const WAIT_MS = 15000;
// Monaco-Ville, by the palace; the target only serves the readiness paths.
const SOURCE = { lat: 43.7311, lon: 7.4197 };
const TARGET = { lat: 43.7396, lon: 7.4277 };
const BUDGET_MIN = 3;
const BANDS = 4;
const largeGraph = process.env.ISOCHRONE_LARGE ? resolve(process.env.ISOCHRONE_LARGE) : null;

const isochroneOf = (body) => {
  const result = body.ResultSet.find((r) => r.Info === 'Isochrone');
  assert.ok(result, `no "Isochrone" result in ${JSON.stringify(body).slice(0, 300)}`);
  return result;
};
// The answer's node groups: caption, colour and the nodes' coordinates.
const groupsOf = (result) => (result.Nodes || []).map((group) => ({
  info: group.Info, color: group.Color,
  coordinates: Array.isArray(group.Coordinates) ? group.Coordinates : [group.Lat, group.Lon],
}));
const bandCounts = (result) => Object.entries(result.Parameter).filter(([name]) => name.startsWith('Band '))
  .map(([name, count]) => [name, Number(count)]);

const isochroneAnswer = (page, phast) => page.waitForResponse((r) => {
  const url = new URL(r.url());
  return url.pathname === '/isochrone' && url.searchParams.get('phast') === phast;
}, { timeout: WAIT_MS }).then(async (response) => ({ status: response.status(), url: response.url(), body: await response.json() }));
const done = (page) => page.waitForFunction(() => document.querySelector('#status').dataset.kind === 'done' &&
  !document.querySelector('#map').classList.contains('results-stale'));

// What the legend shows of the run: a line per group, its caption, colour and count.
const legendGroups = (page) => page.locator('#legend .legend-group').evaluateAll((lines) => lines.map((line) => ({
  text: line.textContent, count: Number(line.dataset.count),
  color: getComputedStyle(line.querySelector('.swatch')).backgroundColor,
})));
const rgb = (hex) => {
  const n = parseInt(hex.replace('#', ''), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
};

test('isochrone on Monaco: bands drawn, PHAST and Dijkstra reach the same nodes', { timeout: 120000 }, async (t) => {
  if (!routeServer) {
    t.skip('no ROUTE_SERVER: the stand-in has no isochrone');
    return;
  }
  assert.ok(existsSync(join(documentRoot, 'vendor', 'leaflet', 'leaflet.js')),
    'www/vendor/leaflet is missing: run "npm ci" in the repository');
  const { base } = await startRouteServer(t, { documentRoot, source: SOURCE, target: TARGET });

  const browser = await launchChromium(t);
  const { page, pageErrors, offsite } = await openLoopbackPage(t, browser, WAIT_MS);

  // The source alone: no target in the address, none sent.
  const phastAnswer = isochroneAnswer(page, 'true');
  await page.goto(`${base}/?tiles=none&algorithm=isochrone&source=${SOURCE.lat},${SOURCE.lon}` +
    `&p.budget=${BUDGET_MIN}&p.bands=${BANDS}&p.phast=true`);
  await page.waitForSelector('body[data-ready="true"]');
  const phast = await phastAnswer;
  await done(page);
  assert.equal(phast.status, 200, JSON.stringify(phast.body));
  assert.equal(new URL(phast.url).searchParams.has('TargetLat'), false, 'the page sent a target');

  const check = async (answer, mode) => {
    const result = isochroneOf(answer.body);
    assert.equal(result.Parameter.Mode, mode);
    const groups = groupsOf(result);
    const counts = bandCounts(result);
    assert.equal(counts.length, BANDS);
    const reached = Number(result.Parameter['Reached nodes']);
    assert.equal(Number(result.Parameter['Shown nodes']), reached, 'Monaco is small enough to show every node');
    assert.equal(counts.reduce((n, [, c]) => n + c, 0), reached);
    assert.ok(reached > 100, `only ${reached} nodes reached within ${BUDGET_MIN} min`);
    // A group per band that reached nodes, in band order, told apart by colour.
    const filled = counts.filter(([, c]) => c > 0);
    assert.ok(filled.length >= 2, `the nodes fall in ${filled.length} band(s)`);
    assert.deepEqual(groups.map((g) => g.info), filled.map(([name]) => name.replace(/^Band \d+ \((.*)\)$/, '$1')));
    assert.deepEqual(groups.map((g) => g.coordinates.length / 2), filled.map(([, c]) => c));
    assert.equal(new Set(groups.map((g) => g.color)).size, groups.length, 'two bands share a colour');
    assert.equal(nodeCount(result), reached);

    const legend = await legendGroups(page);
    assert.deepEqual(legend.map((line) => line.count), filled.map(([, c]) => c), 'the legend\'s counts');
    assert.deepEqual(legend.map((line) => line.color), groups.map((g) => rgb(g.color)), 'the legend\'s colours');
    legend.forEach((line, i) => assert.ok(line.text.startsWith(groups[i].info), `legend line "${line.text}"`));
    assert.equal(await page.locator('#map').getAttribute('data-canvas-nodes'), String(reached), 'nodes drawn');
    for (const [name, count] of counts) {
      const row = page.locator('#returned tr', { hasText: name });
      assert.equal(await row.count(), 1, `no row "${name}" in the returned values`);
      assert.match(await row.innerText(), new RegExp(`\\b${count.toLocaleString('en')}\\b|\\b${count}\\b`));
    }
    return { groups, counts };
  };
  const byPhast = await check(phast, 'PHAST');

  // Dijkstra by the form's checkbox: the same nodes band by band.
  const dijkstraAnswer = isochroneAnswer(page, 'false');
  await page.locator('#param-phast').uncheck();
  const dijkstra = await dijkstraAnswer;
  await done(page);
  assert.equal(dijkstra.status, 200, JSON.stringify(dijkstra.body));
  assert.equal(new URL(page.url()).searchParams.get('p.phast'), 'false');
  const byDijkstra = await check(dijkstra, 'Dijkstra');
  assert.deepEqual(byDijkstra.counts, byPhast.counts, 'band counts differ between PHAST and Dijkstra');
  assert.deepEqual(byDijkstra.groups, byPhast.groups, 'PHAST and Dijkstra reach other nodes');
  console.log(`isochrone on Monaco, ${BUDGET_MIN} min in ${BANDS} bands: ` +
    byPhast.counts.map(([name, c]) => `${name} ${c}`).join(', '));

  assert.deepEqual(pageErrors, [], 'the page threw or logged errors');
  assert.deepEqual(offsite, [], 'the page tried to reach other hosts');
});

test('isochrone on a large graph: click to first paint (printed)', { timeout: 600000 }, async (t) => {
  if (!routeServer || !largeGraph) {
    t.skip('set ISOCHRONE_LARGE to a graph file (and ROUTE_SERVER) to measure');
    return;
  }
  const { base } = await startRouteServer(t, { documentRoot, map: largeGraph, args: ['-b', 'none'],
    readyPath: '/algorithms_information', waitMs: 300000 });

  const browser = await launchChromium(t);
  const { page, pageErrors } = await openLoopbackPage(t, browser, WAIT_MS);
  // A day's budget reaches every node of a connected graph.
  await page.goto(`${base}/?tiles=none&algorithm=isochrone&p.budget=1440&p.phast=false&timeout=600`);
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForFunction(() => document.querySelector('#status').textContent.includes('place the source'));
  const mapBox = await page.locator('#map').boundingBox();
  const answer = page.waitForResponse((r) => new URL(r.url()).pathname === '/isochrone', { timeout: 300000 });
  // The first paint: the canvas has drawn once the run is shown.
  const painted = page.waitForFunction(() => Number(document.querySelector('#map').dataset.canvasDraws || 0) > 0,
    null, { timeout: 300000, polling: 'raf' });
  const clicked = Date.now();
  await page.mouse.click(mapBox.x + mapBox.width / 2, mapBox.y + mapBox.height / 2);
  const response = await answer;
  const answered = Date.now();
  await painted;
  const firstPaint = Date.now();
  const result = isochroneOf(await response.json());
  const figures = await page.locator('#map').evaluate((map) => ({ nodes: map.dataset.canvasNodes, drawMs: map.dataset.canvasDrawMs }));
  console.log(`isochrone on ${largeGraph}: ${result.Parameter['Reached nodes']} nodes reached, ` +
    `${result.Parameter['Shown nodes']} shown (${figures.nodes} drawn, ${figures.drawMs} ms a draw); ` +
    `click to answer ${answered - clicked} ms, click to first paint ${firstPaint - clicked} ms ` +
    `(server run ${result.Parameter['Run time (ms)']} ms)`);
  assert.deepEqual(pageErrors, [], 'the page threw or logged errors');
});
