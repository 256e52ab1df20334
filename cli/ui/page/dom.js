// Small helpers for building the page from data: text only, never markup from the server.

export const $ = (id) => document.getElementById(id);

export function element(tag, options = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(options)) {
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('data-')) node.setAttribute(key, value);
    else if (key === 'aria-label') node.setAttribute('aria-label', value);
    else node[key] = value;
  }
  for (const child of children) if (child != null) node.append(child);
  return node;
}

// The 32 hex digits of a block as 16 byte spans; `changed` marks byte indexes. `spaced`: a
// space between bytes (the map keeps them apart by a margin instead, which is narrower).
export function hexSpans(hex, changed = new Set(), spaced = true) {
  const cell = element('span', { class: spaced ? 'hex' : 'hex tight' });
  for (let i = 0; i < 16; i++) {
    const byte = hex ? hex.slice(2 * i, 2 * i + 2) : '??';
    cell.append(element('span', { class: changed.has(i) ? 'changed' : '', text: byte }));
    if (i < 15 && spaced) cell.append(' ');
  }
  return cell;
}

export function show(target, text, bad = false) {
  target.textContent = text;
  target.classList.toggle('bad', bad);
}

let toastTimer;
export function toast(text, good = false) {
  const node = $('toast');
  node.textContent = text;
  node.classList.toggle('good', good);
  node.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { node.hidden = true; }, 6000);
}

// The tool's messages speak of the command line where they ask for a flag; the page asks with
// a confirmation instead, and has tools of its own.
export function inPageWords(text) {
  return (text ?? '')
    .replace(/: give --force to write it, or use `tovi keys` \/ `tovi access`/, ': confirm only if you mean to write it whole; the Keys and Access bits tools change its parts')
    .replace(/; give --force to write them anyway/, '')
    .replace(/; give --permanent as well to write them/, '')
    .replace(/ ?\(?give --force[^)]*\)?/g, '')
    .replace(/give --key-a: the card never shows key A/, 'type the key A to keep: the card never shows key A')
    .replace(/give --key-b: /, 'type the key B to keep: ')
    .replace(/give --layout (tovi|standard)/g, 'choose the $1 layout')
    .replace(/, or --layout (tovi|standard) to/g, ', or the $1 layout to')
    .replace(/`tovi keys`/g, 'the Keys tool')
    .replace(/`tovi access`/g, 'the Access bits tool');
}

// The error a call gave, as the tool words it.
export function failure(result) {
  return inPageWords(result.doc?.error ?? `failed (${result.status})`);
}

// Resolves true when the person chose the dangerous button.
export function confirmDialog(title, body, okText = 'Write') {
  const dialog = $('confirm');
  $('confirm-title').textContent = title;
  $('confirm-body').replaceChildren(...body);
  $('confirm-ok').textContent = okText;
  return new Promise((resolve) => {
    const finish = (value) => {
      dialog.close();
      $('confirm-ok').onclick = null;
      $('confirm-cancel').onclick = null;
      dialog.oncancel = null;
      resolve(value);
    };
    $('confirm-ok').onclick = () => finish(true);
    $('confirm-cancel').onclick = () => finish(false);
    dialog.oncancel = () => finish(false);
    dialog.showModal();
    $('confirm-cancel').focus();
  });
}
