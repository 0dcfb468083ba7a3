/*
 * A Leaflet layer that is one canvas over the view (with a margin around it,
 * so that a short pan shows no edge): placed and sized at every move, scaled
 * like the tiles while a zoom animates, and drawn again once it ends.
 *
 * A layer made with L.ViewCanvasLayer.extend({...}) draws in
 * `_draw(context, frame)`, where frame = { width, height, scale, origin,
 * started }: a position's Web Mercator pixel at zoom 0 (as worldX/worldY
 * give it) lies at (x * scale - origin.x, y * scale - origin.y) on the
 * canvas, which is empty when `_draw` is called. Options: `pane`,
 * `padding` (the margin as a share of the view's size), `className`.
 *
 * A classic script, so that the classic NodeCanvasLayer.js and the page's
 * modules can both extend it; it is loaded before either.
 */
(function () {
  'use strict';
  if (typeof window.L === 'undefined') return; // the page reports the missing library

  L.ViewCanvasLayer = L.Layer.extend({
    options: { pane: 'overlayPane', padding: 0.25, className: '' },

    getElement() {
      return this._canvas || null;
    },

    onAdd(map) {
      const canvas = L.DomUtil.create('canvas', this.options.className);
      canvas.setAttribute('aria-hidden', 'true');
      if (map.options.zoomAnimation && L.Browser.any3d) L.DomUtil.addClass(canvas, 'leaflet-zoom-animated');
      this._canvas = canvas;
      this.getPane().appendChild(canvas);
      this._redraw();
    },

    onRemove() {
      L.DomUtil.remove(this._canvas);
      this._canvas = null;
    },

    getEvents() {
      const events = { viewreset: this._redraw, moveend: this._redraw, resize: this._redraw };
      if (this._map.options.zoomAnimation && L.Browser.any3d) events.zoomanim = this._animateZoom;
      return events;
    },

    // During the zoom animation the last drawing is scaled like the tiles;
    // the real redraw follows at moveend.
    _animateZoom(event) {
      const scale = this._map.getZoomScale(event.zoom, this._zoom);
      const offset = this._map._latLngToNewLayerPoint(this._topLeft, event.zoom, event.center);
      L.DomUtil.setTransform(this._canvas, offset, scale);
    },

    _redraw() {
      const map = this._map;
      const canvas = this._canvas;
      if (!map || !canvas) return;
      const started = performance.now();
      const size = map.getSize();
      const padding = size.multiplyBy(this.options.padding).round();
      const width = size.x + 2 * padding.x;
      const height = size.y + 2 * padding.y;
      const topLeft = map.containerPointToLayerPoint(padding.multiplyBy(-1)).round();
      L.DomUtil.setPosition(canvas, topLeft);
      canvas.style.width = width + 'px';
      canvas.style.height = height + 'px';
      const context = canvas.getContext('2d');
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      } else {
        context.clearRect(0, 0, width, height);
      }
      this._zoom = map.getZoom();
      this._topLeft = map.layerPointToLatLng(topLeft);
      const scale = Math.pow(2, this._zoom);
      const origin = map.getPixelOrigin().add(topLeft);
      this._draw(context, { width, height, scale, origin, started });
    },

    _draw() {},
  });
})();
