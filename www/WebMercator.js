// Positions as Leaflet's Web Mercator pixels at zoom 0 (a world of 256
// pixels), which a canvas layer scales to the view.
const WORLD = 256;
const MAX_LATITUDE = 85.0511287798;

export function worldX(lon) {
  return ((lon + 180) / 360) * WORLD;
}

export function worldY(lat) {
  const sin = Math.sin((Math.max(-MAX_LATITUDE, Math.min(MAX_LATITUDE, lat)) * Math.PI) / 180);
  return (0.5 - Math.log((1 + sin) / (1 - sin)) / (4 * Math.PI)) * WORLD;
}

// A group's [lat, lon, ...] as two arrays of pixels.
export function worldPoints(coordinates) {
  const count = coordinates.length / 2;
  const x = new Float64Array(count);
  const y = new Float64Array(count);
  for (let i = 0; i < count; i += 1) {
    y[i] = worldY(coordinates[2 * i]);
    x[i] = worldX(coordinates[2 * i + 1]);
  }
  return { x, y };
}
