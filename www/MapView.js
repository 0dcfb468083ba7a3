// The map itself: tiles or none, clicks and the end menu, the data's
// bounding box.
import { el } from './Dom.js';
import { RequestError, fetchJSON } from './ServerAnswers.js';
import { state, ui } from './PageState.js';
import { clearError, showError } from './Messages.js';
import { placeEnd } from './EndPins.js';
import { showRoadOverview } from './RoadOverview.js';
import { closuresOffered, toggleRoadAt } from './Closures.js';
import { updateView } from './UrlState.js';

// The second click of a double-click follows within this time; until then
// a click places nothing, so that a double-click only zooms.
const DOUBLE_CLICK_MS = 250;

export function setUpMap() {
  if (typeof window.L === 'undefined') {
    showError('leaflet', 'The map library could not be loaded (vendor/leaflet/leaflet.js). ' +
      'Run "npm ci" in the repository to install it.');
    ui.map.classList.add('no-map');
    ui.map.append(el('p', { class: 'no-map-text', text: 'No map library.' }));
    return;
  }
  const map = L.map(ui.map, { zoomSnap: 0.25, worldCopyJump: true });
  const view = state.settings.view;
  if (view) map.setView([view[0], view[1]], view[2]);
  else map.setView([20, 0], 2);
  state.map = map;
  if (state.settings.tiles) {
    const layer = L.tileLayer(state.settings.tiles, {
      maxZoom: 19, attribution: state.settings.attribution,
    });
    let reported = false;
    layer.on('tileerror', () => {
      if (reported) return;
      reported = true;
      ui.map.classList.add('no-tiles');
      showRoadOverview();
      showError('tiles', 'Map tiles could not be loaded; the map shows a plain background, with the roads where the server serves them.', 'notice');
    });
    layer.addTo(map);
  } else {
    ui.map.classList.add('no-tiles');
  }
  map.on('click', onMapClick);
  map.on('dblclick', () => {
    if (state.clickTimer) clearTimeout(state.clickTimer.timer);
    state.clickTimer = null;
  });
  map.on('contextmenu', (event) => {
    // From the keyboard (Shift+F10, the menu key) there is no pointer
    // position: the menu opens at the map's centre.
    const fromKeyboard = event.originalEvent && event.originalEvent.button === 0 &&
      event.originalEvent.clientX === 0 && event.originalEvent.clientY === 0;
    openEndMenu(fromKeyboard ? map.getCenter() : event.latlng);
  });
  map.on('moveend', () => updateView());
}

// A click places the next end (or, while roads are being closed, closes or
// reopens the road under it) once it is clear that no second click of a
// double-click follows; a second click far from the first is a click of
// its own.
function onMapClick(event) {
  const act = (latlng) => (state.closingRoads ? toggleRoadAt(latlng) : placeEnd(state.nextEnd, latlng));
  const pending = state.clickTimer;
  if (pending) {
    clearTimeout(pending.timer);
    state.clickTimer = null;
    if (pending.point.distanceTo(event.containerPoint) < 10) return;
    act(pending.latlng);
  }
  const click = { latlng: event.latlng, point: event.containerPoint };
  click.timer = setTimeout(() => {
    state.clickTimer = null;
    act(click.latlng);
  }, DOUBLE_CLICK_MS);
  state.clickTimer = click;
}

function openEndMenu(latlng) {
  const menu = el('div', { class: 'end-menu', role: 'menu', 'aria-label': 'Place an end here' });
  const popup = L.popup({ closeButton: false, className: 'end-menu-popup' });
  const back = document.activeElement;
  // As a menu: Escape closes it (focus goes back where it was), the arrow
  // keys move between its items.
  menu.addEventListener('keydown', (event) => {
    const items = [...menu.querySelectorAll('[role="menuitem"]')];
    const at = items.indexOf(document.activeElement);
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      state.map.closePopup(popup);
      (back && back.isConnected && back !== document.body ? back : ui.map).focus();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : items.length - 1;
      items[(at + step) % items.length].focus();
    }
  });
  for (const end of ['source', 'target']) {
    const item = el('button', { type: 'button', role: 'menuitem', class: 'secondary', text: `Set as ${end}` });
    item.addEventListener('click', () => {
      state.map.closePopup(popup);
      placeEnd(end, latlng);
    });
    menu.append(item);
  }
  if (closuresOffered()) {
    const item = el('button', { type: 'button', role: 'menuitem', class: 'secondary', text: 'Close or reopen the road here' });
    item.addEventListener('click', () => {
      state.map.closePopup(popup);
      toggleRoadAt(latlng);
    });
    menu.append(item);
  }
  popup.setLatLng(latlng).setContent(menu).openOn(state.map);
  menu.querySelector('button').focus();
}

export async function loadBoundingBox() {
  try {
    const { data } = await fetchJSON('/bounding_box');
    const min = data && data.Min;
    const max = data && data.Max;
    const numbers = [min && min.Latitude, min && min.Longitude, max && max.Latitude, max && max.Longitude];
    if (!numbers.every((n) => typeof n === 'number' && Number.isFinite(n))) {
      throw new RequestError('The bounding box answer lacks "Min" and "Max" positions.');
    }
    clearError('bounds');
    if (!state.map) return;
    const bounds = L.latLngBounds([min.Latitude, min.Longitude], [max.Latitude, max.Longitude]);
    L.rectangle(bounds, {
      className: 'data-bounds', color: '#5b6770', weight: 1.5, dashArray: '6 4',
      fill: true, fillColor: '#ffffff', fillOpacity: 0.35, interactive: false,
    }).addTo(state.map);
    // A view from the link wins over the data's extent.
    if (state.settings.view) return;
    if (bounds.getNorth() === bounds.getSouth() && bounds.getEast() === bounds.getWest()) {
      state.map.setView(bounds.getCenter(), 16);
    } else {
      state.map.fitBounds(bounds, { padding: [40, 40] });
    }
  } catch (error) {
    showError('bounds', error.message);
  }
}
