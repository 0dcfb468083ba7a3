// What the browser tests share: finding Chromium, a free loopback port, a
// server process held by the test, and a browser context in which every
// request off 127.0.0.1 is aborted and recorded.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { accessSync, constants, existsSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

// Where the tests find the repository, its shipped document root, and the
// route-planning server with its map (ROUTE_SERVER, ROUTE_DATA; no server
// without ROUTE_SERVER).
export const repository = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const shippedRoot = join(repository, 'www');
export const routeServer = process.env.ROUTE_SERVER ? resolve(process.env.ROUTE_SERVER) : null;
export const routeData = resolve(process.env.ROUTE_DATA || join(repository, 'data', 'monaco.osm.pbf'));

export function findOnPath(name) {
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    if (!folder) continue;
    const candidate = join(folder, name);
    try {
      accessSync(candidate, constants.X_OK);
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // not in this folder
    }
  }
  return null;
}

// A result's nodes and a path's points in either form of the "ResultSet"
// document: an object per node ({"Pos"} or {"Lat","Lon"}), or the compact
// form's "Coordinates" lists (a node list of runs of one info and colour).
export function nodeCount(result) {
  return (result.Nodes || []).reduce((n, node) => n + (Array.isArray(node.Coordinates) ? node.Coordinates.length / 2 : 1), 0);
}

export function pathPoints(path) {
  if (Array.isArray(path.Coordinates)) {
    const points = [];
    for (let i = 0; i + 1 < path.Coordinates.length; i += 2) points.push([path.Coordinates[i], path.Coordinates[i + 1]]);
    return points;
  }
  return (path.Nodes || []).map((p) => [p.Lat, p.Lon]);
}

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolvePort(port));
    });
  });
}

export async function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  try {
    return await Promise.race([promise, limit]);
  } finally {
    clearTimeout(timer);
  }
}

// Starts a server program with a standard input that the test holds (one
// byte on it stops the server) and waits until `readyPath` (a path, or a
// list of paths) answers 200.
export async function startProgram(binary, args, port, readyPath, waitMs) {
  const pending = [readyPath].flat();
  const child = spawn(binary, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const server = { child, output: '', exited: null };
  const keep = (chunk) => {
    server.output = (server.output + chunk.toString()).slice(-100000);
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  child.stdin.on('error', () => {}); // the server may already be gone
  server.exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  child.once('error', (error) => { server.output += `\nspawn failed: ${error.message}`; });

  const deadline = Date.now() + waitMs;
  while (true) {
    if (child.exitCode !== null || child.signalCode !== null || server.output.includes('spawn failed')) {
      throw new Error(`${binary} ended during start-up:\n${server.output}`);
    }
    try {
      const response = await fetch(`http://127.0.0.1:${port}${pending[0]}`, { signal: AbortSignal.timeout(2000) });
      await response.text();
      if (response.ok) pending.shift();
      if (pending.length === 0) break;
      if (response.ok) continue;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error(`${binary} did not answer on port ${port}:\n${server.output}`);
    await sleep(100);
  }
  return server;
}

// The route-planning server's paths that answer once everything it
// prepares behind the listening server is ready (until then they answer
// 503): both hierarchies, both customizations and both landmark sets.
function preparedRoutePaths(source, target) {
  const ends = `SourceLat=${source.lat}&SourceLon=${source.lon}&TargetLat=${target.lat}&TargetLon=${target.lon}`;
  return ['contractionHierarchies', 'customizableContractionHierarchies', 'alt'].flatMap((key) =>
    ['true', 'false'].map((travelTime) => `/${key}?${ends}&searchSpace=false&travelTime=${travelTime}`));
}

// Starts the route-planning server over `documentRoot` on a free loopback
// port (on `map`, ROUTE_DATA unless given, with `args` added), stopped when
// the test ends. It is ready once the queries of preparedRoutePaths from
// `source` to `target` answer, or, given `readyPath` instead, once that does.
export async function startRouteServer(t, { documentRoot, map = routeData, args = [], source, target, readyPath,
  waitMs = 120000 }) {
  assert.ok(routeServer && existsSync(routeServer), `no server binary at ${routeServer}`);
  assert.ok(existsSync(map), `no road data at ${map}`);
  const port = await freePort();
  const server = await startProgram(routeServer, ['-d', documentRoot, '-m', map, ...args, '-p', String(port)],
    port, readyPath || preparedRoutePaths(source, target), waitMs);
  t.after(() => stopProgram(server));
  return { port, base: `http://127.0.0.1:${port}`, against: `RoutePlanningServer on ${map}` };
}

export async function stopProgram(server) {
  const { child } = server;
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.stdin.write('q');
  const stopped = await Promise.race([server.exited.then(() => true), sleep(5000).then(() => false)]);
  if (!stopped) {
    process.kill(child.pid, 'SIGKILL');
    await Promise.race([server.exited, sleep(2000)]);
  }
}

export async function launchChromium(t) {
  const chromiumPath = findOnPath('chromium');
  assert.ok(chromiumPath, 'chromium is not on PATH (Debian package "chromium")');
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch (error) {
    assert.fail(`playwright-core is not installed (run "npm ci"): ${error.message}`);
  }
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--disable-quic'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args, timeout: 30000 });
  t.after(() => withTimeout(browser.close(), 10000, 'closing the browser').catch(() => {}));
  return browser;
}

// A context whose requests all pass through `handle(route, request)` once
// the off-site ones are aborted and recorded in the returned list.
export async function loopbackContext(browser, options, handle) {
  const context = await browser.newContext(options);
  const offsite = [];
  await context.route('**/*', async (route) => {
    const request = route.request();
    if (new URL(request.url()).hostname !== '127.0.0.1') {
      offsite.push(request.url());
      return route.abort('blockedbyclient');
    }
    return handle(route, request);
  });
  return { context, offsite };
}

// A page of a desktop-sized loopback context whose requests all go on, with
// the page's errors and the console's error lines collected (but those that
// `ignored` matches); the context is closed when the test ends.
export async function openLoopbackPage(t, browser, waitMs, ignored = null) {
  const { context, offsite } = await loopbackContext(browser, { viewport: { width: 1280, height: 800 } },
    (route) => route.continue().catch(() => {}));
  context.setDefaultTimeout(waitMs);
  t.after(() => context.close().catch(() => {}));
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && !(ignored && ignored.test(message.text()))) pageErrors.push(message.text());
  });
  return { page, pageErrors, offsite };
}

// axe-core checks the page against the WCAG rules it can test automatically.
export async function accessibilityViolations(page) {
  await page.addScriptTag({ path: createRequire(import.meta.url).resolve('axe-core/axe.min.js') });
  return page.evaluate(async () => {
    const report = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
    });
    return report.violations.map((v) => `${v.id} (${v.help}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
  });
}
