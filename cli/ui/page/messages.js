// A tool's message stands beside that tool, in the page's flow (never over a button), and
// lasts until the next action starts: an old success never reads as the answer to a new try.
import { $ } from './dom.js';

// `kind`: 'good', 'bad' or '' (plain).
export function say(id, text, kind = '') {
  const node = $(id);
  node.textContent = text;
  node.classList.toggle('bad', kind === 'bad');
  node.classList.toggle('good', kind === 'good');
}

export function clearMessages() {
  for (const node of document.querySelectorAll('.message')) {
    node.textContent = '';
    node.classList.remove('bad', 'good');
  }
  $('toast').hidden = true;
}

// An action starts with a press of a button of the page (a confirmation's buttons belong to
// the action that asked) or with a file chosen to open.
export function clearOnEveryAction() {
  document.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (button && !button.closest('dialog')) clearMessages();
  }, true);
  document.addEventListener('change', (event) => {
    if (event.target.type === 'file') clearMessages();
  }, true);
}
