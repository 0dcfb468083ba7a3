// The JSON echo: a catalogue entry that takes a single text called "input"
// gets a card of its own instead of a place in the algorithm chooser.
import { fetchJSON } from './ServerAnswers.js';
import { state, ui } from './PageState.js';
import { clearError, showError } from './Messages.js';
import { MAX_URL_LENGTH } from './Requests.js';

export function isEcho(entry) {
  return entry.parameters.length === 1 &&
    entry.parameters[0].Name === 'input' &&
    entry.parameters[0].Type === 'string';
}

export function setUpEcho() {
  if (!state.echo) return;
  const parameter = state.echo.parameters[0];
  ui.echoCard.hidden = false;
  ui.echoTitle.textContent = state.echo.name;
  ui.echoLabel.textContent = parameter.Display || parameter.Name;
  if (parameter.DefaultValue) ui.echoInput.value = parameter.DefaultValue;
  ui.echoSend.addEventListener('click', sendEcho);
  ui.echoInput.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) sendEcho();
  });
  if (parameter.RecalculateOnChange === 'true') {
    ui.echoInput.addEventListener('change', sendEcho);
  }
}

async function sendEcho() {
  const entry = state.echo;
  const text = ui.echoInput.value;
  const url = '/' + encodeURIComponent(entry.key) + '?' +
    new URLSearchParams({ [entry.parameters[0].Name]: text }).toString();
  if (url.length > MAX_URL_LENGTH) {
    showError('echo', `The text is too long to send (${url.length} characters once encoded).`);
    return;
  }
  // Leaving the text area for the Send button fires both a change and a
  // click; the same text already on its way is not sent twice.
  if (state.echoController && state.echoURL === url) return;
  if (state.echoController) state.echoController.abort();
  const controller = new AbortController();
  state.echoController = controller;
  state.echoURL = url;
  ui.echoStatus.textContent = 'Sending\u2026';
  ui.echoOutput.classList.remove('invalid');
  try {
    const { text: answer, data } = await fetchJSON(url, controller.signal);
    if (controller !== state.echoController) return;
    clearError('echo');
    ui.echoOutput.textContent = JSON.stringify(data, null, 2);
    ui.echoStatus.textContent = `Echo received (${answer.length} characters).`;
  } catch (error) {
    if (error.name === 'AbortError' || controller !== state.echoController) return;
    showError('echo', error.message);
    ui.echoStatus.textContent = 'The echo failed.';
    ui.echoOutput.classList.add('invalid');
    ui.echoOutput.textContent = error.text !== undefined ? error.text : '';
  } finally {
    if (controller === state.echoController) state.echoController = null;
  }
}
