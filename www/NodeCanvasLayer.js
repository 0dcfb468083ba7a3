/*
 * A Leaflet layer that draws many nodes as small squares on one canvas (a
 * ViewCanvasLayer: ViewCanvasLayer.js is loaded before this script).
 *
 * Positions are turned into Web Mercator pixels at zoom 0 once, into typed
 * arrays; a redraw is then one pass that writes pixels into an ImageData, so
 * a search space of a million nodes costs tens of milliseconds per view
 * instead of a DOM element (and its layout) per node.
 *
 * Nodes come in groups (one colour each), which can be hidden, and one of
 * which can be highlighted: it is drawn larger, on top, and the others faded.
 * A limit on the nodes' order numbers (their place in the answer, which is
 * the settle order) shows a search as it grew; raising the limit paints
 * only the nodes added, so that an animation costs little per frame.
 */
(function () {
  'use strict';
  if (typeof window.L === 'undefined') return; // the page reports the missing library

  const WORLD = 256; // pixels of the whole world at zoom 0, as Leaflet's CRS
  const MAX_LATITUDE = 85.0511287798;

  function worldX(lon) {
    return ((lon + 180) / 360) * WORLD;
  }

  function worldY(lat) {
    const clamped = Math.max(-MAX_LATITUDE, Math.min(MAX_LATITUDE, lat));
    const sin = Math.sin((clamped * Math.PI) / 180);
    return (0.5 - Math.log((1 + sin) / (1 - sin)) / (4 * Math.PI)) * WORLD;
  }

  function rgb(color) {
    const hex = /^#([0-9a-f]{6})$/i.exec(color);
    const value = hex ? parseInt(hex[1], 16) : 0x808080;
    return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
  }

  // Canvas pixels are bytes R, G, B, A (alpha not premultiplied); on the
  // little-endian machines that run browsers a Uint32 holds them as
  // A<<24 | B<<16 | G<<8 | R.
  function packed([r, g, b], alpha = 255) {
    return ((alpha << 24) | (b << 16) | (g << 8) | r) >>> 0;
  }

  // Faded nodes let what lies below them show through.
  const FADED_ALPHA = 60;

  L.NodeCanvasLayer = L.ViewCanvasLayer.extend({
    options: { className: 'node-canvas' },

    // groups: [{ color: '#rrggbb', coordinates: [lat, lon, lat, lon, ...],
    //           order: [n, ...] (optional, rising; by default 0, 1, 2, ...),
    //           world: { x, y } (optional: the positions already as pixels) }]
    initialize(groups, options) {
      L.setOptions(this, options);
      let total = 0;
      this._groups = groups.map((group) => {
        const count = group.coordinates.length / 2;
        // A large answer's pixels come from the worker that read it.
        let x = group.world && group.world.x;
        let y = group.world && group.world.y;
        if (!x || !y) {
          x = new Float64Array(count);
          y = new Float64Array(count);
          for (let i = 0; i < count; i += 1) {
            y[i] = worldY(group.coordinates[2 * i]);
            x[i] = worldX(group.coordinates[2 * i + 1]);
          }
        }
        total += count;
        return { x, y, count, order: group.order || null, color: rgb(group.color), visible: true, shown: 0 };
      });
      this._total = total;
      this._highlight = null;
      this._limit = null;
      this._image = null;
      this.drawCount = 0;
      this.lastDrawMs = 0;
    },

    setGroupVisible(index, visible) {
      if (!this._groups[index] || this._groups[index].visible === visible) return;
      this._groups[index].visible = visible;
      if (this._map) this._redraw();
    },

    // null draws every group as it is; a group's index draws it on top and
    // fades the others; any other number fades them all (something elsewhere
    // on the map has the attention).
    setHighlight(index) {
      if (this._highlight === index) return;
      this._highlight = index;
      if (this._map) this._redraw();
    },

    // Only nodes whose order number is below `limit` are drawn (null: all).
    setLimit(limit) {
      if (this._limit === limit) return;
      const growing = limit !== null && this._limit !== null && limit > this._limit;
      this._limit = limit;
      if (!this._map) return;
      if (growing && this._image && this._highlight === null) this._paintMore();
      else this._redraw();
    },

    // How many of a group's nodes lie below the limit: order numbers rise,
    // so a binary search finds it.
    _countBelow(group) {
      if (this._limit === null) return group.count;
      if (!group.order) return Math.min(group.count, Math.max(0, Math.ceil(this._limit)));
      let low = 0;
      let high = group.count;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (group.order[middle] < this._limit) low = middle + 1;
        else high = middle;
      }
      return low;
    },

    shownCount() {
      return this._groups.reduce((n, group) => n + (group.visible ? this._countBelow(group) : 0), 0);
    },

    _paintMore() {
      const started = performance.now();
      const { pixels, width, height, scale, origin, side } = this._image;
      for (const group of this._groups) {
        if (!group.visible) continue;
        const to = this._countBelow(group);
        this._paint(pixels, width, height, scale, origin, group, packed(group.color), side, group.shown, to);
        group.shown = to;
      }
      this._canvas.getContext('2d').putImageData(this._image.data, 0, 0);
      this.lastDrawMs = performance.now() - started;
      this.fire('drawn', { ms: this.lastDrawMs, nodes: this._total, shown: this.shownCount() });
    },

    _paint(pixels, width, height, scale, origin, group, color, square, from, to) {
      const half = (square - 1) / 2;
      const { x, y } = group;
      for (let i = from; i < to; i += 1) {
        const px = Math.round(x[i] * scale - origin.x) - half;
        const py = Math.round(y[i] * scale - origin.y) - half;
        if (px < 0 || py < 0 || px + square > width || py + square > height) continue;
        let row = py * width + px;
        for (let dy = 0; dy < square; dy += 1, row += width) {
          for (let dx = 0; dx < square; dx += 1) pixels[row + dx] = color;
        }
      }
    },

    _draw(context, { width, height, scale, origin, started }) {
      const image = context.createImageData(width, height);
      const pixels = new Uint32Array(image.data.buffer);
      const side = this._total > 20000 ? 3 : 5;
      const focused = this._highlight !== null;
      const highlighted = focused ? this._groups[this._highlight] : undefined;

      for (const group of this._groups) {
        group.shown = 0;
        if (!group.visible || group === highlighted) continue;
        group.shown = this._countBelow(group);
        this._paint(pixels, width, height, scale, origin, group, packed(group.color, focused ? FADED_ALPHA : 255), side, 0, group.shown);
      }
      if (highlighted && highlighted.visible) {
        highlighted.shown = this._countBelow(highlighted);
        this._paint(pixels, width, height, scale, origin, highlighted, packed(highlighted.color), side + 2, 0, highlighted.shown);
      }
      this._image = { data: image, pixels, width, height, scale, origin, side };
      context.putImageData(image, 0, 0);

      this.drawCount += 1;
      this.lastDrawMs = performance.now() - started;
      this.fire('drawn', { ms: this.lastDrawMs, nodes: this._total, shown: this.shownCount() });
    },
  });

  L.nodeCanvasLayer = (groups, options) => new L.NodeCanvasLayer(groups, options);
})();
