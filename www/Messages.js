// Problems shown to the user, one message per channel.
import { el } from './Dom.js';
import { ui } from './PageState.js';

// One message per channel: a newer problem of the same kind replaces the
// older one, and a success of that kind removes it. The echo's messages
// stand next to its card, all others above the form.
export function showError(channel, message, level) {
  clearError(channel);
  const close = el('button', { type: 'button', class: 'close', 'aria-label': 'Dismiss', text: '\u00d7' });
  const box = el('div', { class: 'message ' + (level || 'error'), 'data-channel': channel, role: 'alert' },
    el('span', { class: 'text', text: message }), close);
  close.addEventListener('click', () => box.remove());
  (channel === 'echo' ? ui.echoErrors : ui.errors).append(box);
}

export function clearError(channel) {
  for (const box of document.querySelectorAll('.message')) {
    if (box.dataset.channel === channel) box.remove();
  }
}
