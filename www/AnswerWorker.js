// Reads a large result set off the page's thread (see readResultSet) and
// hands back its node coordinates as typed arrays, whose memory moves to
// the page instead of being copied.
import { parseJSON, readResults } from './ServerAnswers.js';
import { worldPoints } from './WebMercator.js';

self.onmessage = ({ data: { bytes, name } }) => {
  try {
    const results = readResults(parseJSON(new TextDecoder().decode(bytes), name));
    const buffers = [];
    for (const result of results) {
      for (const group of result.groups) {
        group.coordinates = Float64Array.from(group.coordinates);
        // The canvas layer's pixels too, so that the page need not project.
        group.world = worldPoints(group.coordinates);
        buffers.push(group.coordinates.buffer, group.world.x.buffer, group.world.y.buffer);
        if (group.order) {
          group.order = Uint32Array.from(group.order);
          buffers.push(group.order.buffer);
        }
      }
    }
    self.postMessage({ results }, buffers);
  } catch (error) {
    self.postMessage({ error: error.message });
  }
};
