// Copies the parts of Leaflet's distribution that the page loads into
// www/vendor/leaflet/. The server picks content types by file extension and
// knows only html, js, css, png, jpg and txt, so source maps and the like are
// left behind on purpose. www/vendor/ is not tracked; run this after every
// install (npm runs it as the postinstall step).
import { copyFileSync, mkdirSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(root, 'package.json'));

let dist;
try {
  dist = dirname(require.resolve('leaflet/dist/leaflet.js'));
} catch {
  console.error('copy-leaflet: the leaflet package is not installed; run "npm ci" first.');
  process.exit(1);
}

const target = join(root, 'www', 'vendor', 'leaflet');
const files = [
  'leaflet.js',
  'leaflet.css',
  'images/layers.png',
  'images/layers-2x.png',
  'images/marker-icon.png',
  'images/marker-icon-2x.png',
  'images/marker-shadow.png',
];

mkdirSync(join(target, 'images'), { recursive: true });
for (const file of files) {
  const from = join(dist, file);
  if (!existsSync(from)) {
    console.error(`copy-leaflet: ${from} is missing from the leaflet package.`);
    process.exit(1);
  }
  copyFileSync(from, join(target, file));
}
// Leaflet's licence travels with the copied files.
const licence = join(dist, '..', 'LICENSE');
if (existsSync(licence)) copyFileSync(licence, join(target, 'LICENSE.txt'));
console.log(`copy-leaflet: ${files.length} files copied to ${target}`);
