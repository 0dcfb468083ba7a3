// The catalogue of algorithms, read once at start.
import { el } from './Dom.js';
import { fetchJSON, readCatalogue } from './ServerAnswers.js';
import { state, ui } from './PageState.js';
import { clearError, showError } from './Messages.js';
import { fillChooser } from './ParameterForm.js';
import { fillCompareChoices } from './Comparison.js';
import { isEcho, setUpEcho } from './EchoCard.js';

export async function loadCatalogue() {
  try {
    const { data } = await fetchJSON('/algorithms_information');
    // A server may list the demonstration's entries beside its own; the
    // page offers only its own then.
    const entries = readCatalogue(data).filter((entry) => !entry.demonstration);
    clearError('catalogue');
    state.algorithms = entries.filter((entry) => !isEcho(entry));
    state.echo = entries.find(isEcho) || null;
    fillChooser();
    fillCompareChoices();
    setUpEcho();
  } catch (error) {
    showError('catalogue', error.message);
    ui.algorithm.replaceChildren(el('option', { text: 'No catalogue' }));
  }
}
