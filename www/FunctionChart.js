import { el, svg } from './Dom.js';
import { formatNumber } from './Format.js';

// The algorithm's function samples as an SVG line chart with a key.
export function drawChart(container, series) {
  container.replaceChildren();
  if (series.length === 0) {
    container.append(el('p', { class: 'empty', text: 'No function samples.' }));
    return;
  }
  const width = 320;
  const height = 150;
  const margin = { left: 46, right: 10, top: 10, bottom: 26 };
  const all = series.flatMap((s) => s.samples);
  let [xmin, xmax] = [Math.min(...all.map((p) => p.x)), Math.max(...all.map((p) => p.x))];
  let [ymin, ymax] = [Math.min(...all.map((p) => p.y)), Math.max(...all.map((p) => p.y))];
  if (xmin === xmax) { xmin -= 0.5; xmax += 0.5; }
  if (ymin === ymax) { ymin -= 0.5; ymax += 0.5; }
  const sx = (x) => margin.left + ((x - xmin) / (xmax - xmin)) * (width - margin.left - margin.right);
  const sy = (y) => height - margin.bottom - ((y - ymin) / (ymax - ymin)) * (height - margin.top - margin.bottom);

  const chart = svg('svg', { viewBox: `0 0 ${width} ${height}`, class: 'function-chart', role: 'img' });
  const axis = { stroke: '#9aa3ab', 'stroke-width': 1 };
  chart.append(svg('line', { x1: margin.left, y1: sy(ymin), x2: width - margin.right, y2: sy(ymin), ...axis }));
  chart.append(svg('line', { x1: margin.left, y1: sy(ymin), x2: margin.left, y2: margin.top, ...axis }));
  const label = (x, y, text, anchor) => {
    const t = svg('text', { x, y, 'text-anchor': anchor, class: 'tick' });
    t.textContent = text;
    chart.append(t);
  };
  label(margin.left, height - 8, formatNumber(xmin), 'start');
  label(width - margin.right, height - 8, formatNumber(xmax), 'end');
  label(margin.left - 5, sy(ymin), formatNumber(ymin), 'end');
  label(margin.left - 5, sy(ymax) + 9, formatNumber(ymax), 'end');

  for (const s of series) {
    const group = svg('g', { class: 'series', 'data-info': s.info });
    const title = svg('title');
    title.textContent = s.info;
    group.append(title);
    if (s.samples.length > 1) {
      group.append(svg('polyline', {
        points: s.samples.map((p) => `${sx(p.x).toFixed(1)},${sy(p.y).toFixed(1)}`).join(' '),
        fill: 'none', stroke: s.color, 'stroke-width': 2, 'stroke-linejoin': 'round',
      }));
    }
    for (const p of s.samples.length <= 40 ? s.samples : []) {
      group.append(svg('circle', { cx: sx(p.x).toFixed(1), cy: sy(p.y).toFixed(1), r: 2.5, fill: s.color }));
    }
    chart.append(group);
  }
  container.append(chart);
  if (series.length > 1 || series[0].info) {
    const keys = el('ul', { class: 'chart-keys' });
    for (const s of series) {
      keys.append(el('li', {}, el('span', { class: 'swatch line', style: `background:${s.color}` }), s.info));
    }
    container.append(keys);
  }
}
