// How numbers, durations, colours and positions are read and written on the
// page.

// Colours arrive as six hex digits without "#"; anything else is drawn grey
// rather than handed to the style engine unchecked.
export function cssColor(text) {
  return /^[0-9A-Fa-f]{6}$/.test(String(text)) ? '#' + text : '#808080';
}

export function splitSeconds(total) {
  const t = Math.max(0, Math.floor(Number(total) || 0));
  return { h: Math.floor(t / 3600), m: Math.floor((t % 3600) / 60), s: t % 60 };
}

export function formatSeconds(total) {
  const { h, m, s } = splitSeconds(total);
  const parts = [];
  if (h) parts.push(h + 'h');
  if (m) parts.push(m + 'm');
  if (s || parts.length === 0) parts.push(s + 's');
  return parts.join(' ');
}

export function formatNumber(value) {
  if (!Number.isFinite(value)) return String(value);
  if (value !== 0 && (Math.abs(value) >= 1e6 || Math.abs(value) < 1e-3)) {
    return value.toExponential(2);
  }
  return String(Number(value.toPrecision(4)));
}

// Figures for a narrow table: whole numbers from 100 on, three significant
// digits below.
export function compactNumber(value) {
  if (Math.abs(value) >= 100) return Math.round(value).toLocaleString('en');
  return String(Number(value.toPrecision(3)));
}

export function plural(count, word) {
  return `${count.toLocaleString('en')} ${word}${count === 1 ? '' : 's'}`;
}

// "lat, lon" as typed or pasted: a comma, semicolon or blanks between the
// two numbers.
export function parseLatLon(text) {
  const trimmed = String(text).trim();
  if (trimmed === '') return { position: null, error: null };
  const match = /^(-?\d+(?:\.\d*)?|-?\.\d+)\s*(?:[,;]\s*|\s+)(-?\d+(?:\.\d*)?|-?\.\d+)$/.exec(trimmed);
  if (!match) return { position: null, error: `"${trimmed}" is not "latitude, longitude" (e.g. 43.7384, 7.4246).` };
  const lat = Number(match[1]);
  const lon = Number(match[2]);
  if (Math.abs(lat) > 90) return { position: null, error: `Latitude ${lat} is outside -90 to 90.` };
  if (Math.abs(lon) > 180) return { position: null, error: `Longitude ${lon} is outside -180 to 180.` };
  return { position: { lat, lng: lon }, error: null };
}

export function formatLatLon(position) {
  return `${position.lat.toFixed(6)}, ${position.lng.toFixed(6)}`;
}

// A route's length for a reader: kilometres with a precision that suits it.
export function formatKilometres(meters) {
  const km = meters / 1000;
  if (km < 10) return `${km.toFixed(2)} km`;
  if (km < 100) return `${km.toFixed(1)} km`;
  return `${Math.round(km).toLocaleString('en')} km`;
}

// A travel time as h:min from an hour on, min:s below it.
export function formatClock(seconds) {
  const whole = Math.max(0, Math.round(Number(seconds) || 0));
  const two = (n) => String(n).padStart(2, '0');
  if (whole >= 3600) {
    const minutes = Math.round(whole / 60);
    return `${Math.floor(minutes / 60)}:${two(minutes % 60)} h`;
  }
  return `${Math.floor(whole / 60)}:${two(whole % 60)} min`;
}

// Milliseconds of a run: three significant digits, whole from 100 on.
export function formatMilliseconds(ms) {
  return `${compactNumber(ms)} ms`;
}
