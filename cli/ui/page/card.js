// The card map: one line a block (number, kind by colour and letter, bytes in hex and ASCII,
// a value's amount), the access conditions once per sector, and the words of what the access
// bits allow on a block in its hover text and in the side panel for the chosen block.
import { $, element, hexSpans } from './dom.js';

const KIND_LETTER = { manufacturer: 'M', data: 'D', value: 'V', trailer: 'T', unknown: '?' };

// In the server's words, the same as the access editor's.
export function accessWords(block) {
  const a = block.access;
  if (!a) return block.known ? '' : 'access bits unknown';
  return `code ${a.code}: ${a.words}`;
}

export function decoded(block) {
  const v = block.value;
  if (!v) return '';
  const other = v.other_value === undefined ? ''
    : ` (read in the ${v.layout === 'tovi' ? 'standard' : 'tovi'} layout: ${v.other_value})`;
  return `value ${v.value} in the ${v.layout} layout${other}`;
}

// `other`: the file the card was compared with; a differing block shows the file's bytes under
// the card's.
export function renderCard(view, { differ = new Map(), selected = -1, onPick, other = null } = {}) {
  const area = $('card');
  $('card-uid').textContent = view?.uid ? `UID ${view.uid}` : '';
  if (!view) {
    area.replaceChildren(element('p', { class: 'muted', text: 'Read the card to see its 16 sectors.' }));
    return;
  }
  const sectors = view.sectors.map((sector) => {
    const bits = sector.access_bits
      ? `bits ${sector.access_bits}${sector.consistent ? '' : ' inconsistent: sector blocked'}`
      : 'bits unknown';
    const codes = [0, 1, 2, 3].map((i) => view.blocks[sector.sector * 4 + i].access?.code ?? '???').join(' ');
    const heading = element('h3', {},
      element('span', { class: 'sector-name', text: `Sector ${sector.sector}` }),
      element('span', { class: 'keys mono', text: `A ${sector.key_a ?? '?'} B ${sector.key_b ?? '?'}` }),
      element('span', { class: 'keys mono', text: bits }));
    // Key B that key A can read opens nothing: said once a sector, in full on hover and in the
    // side panel.
    if (sector.key_b_note) heading.append(element('span', { class: 'b-note', text: 'Key B can be read: no key' }));
    heading.title = `key A ${sector.key_a ?? 'unknown'}, key B ${sector.key_b ?? 'unknown'}, ${bits} (codes ${codes})` +
      (sector.key_b_note ? `. ${sector.key_b_note}` : '');
    const body = element('tbody');
    for (let i = 0; i < 4; i++) {
      const block = view.blocks[sector.sector * 4 + i];
      const kind = block.known || block.kind === 'manufacturer' ? block.kind : 'unknown';
      const changed = differ.get(block.block);
      const row = element('tr', {
        class: [kind, block.known ? '' : 'unknown', changed ? 'differs' : '',
          block.block === selected ? 'selected' : ''].join(' ').trim(),
        'data-block': String(block.block),
      });
      row.title = [`block ${block.block}, ${kind}`, decoded(block), block.note, accessWords(block)]
        .filter((t) => t).join('\n');
      const pick = element('button', {
        type: 'button', class: 'block-pick', text: String(block.block),
        'aria-label': `Block ${block.block}, ${kind}: choose`,
      });
      pick.addEventListener('click', () => onPick?.(block));
      // A value's amount leads the text column (a value block's bytes read as text say
      // nothing), so that a sector with a purse is no wider than the others.
      const amount = block.value ? element('span', { class: 'amount', text: `= ${block.value.value} ` }) : null;
      row.append(element('th', { scope: 'row' }, pick),
        element('td', { class: 'kind-label', text: KIND_LETTER[kind] ?? '?', 'aria-label': kind }),
        element('td', { class: 'text-cell' }, hexSpans(block.hex, changed ?? new Set(), false)),
        element('td', { class: 'ascii', title: block.ascii ?? '' }, amount, block.ascii ?? ''));
      body.append(row);
      const theirs = changed && other?.blocks[block.block];
      if (theirs) {
        body.append(element('tr', { class: 'file-bytes', 'data-file-block': String(block.block) },
          element('th', { scope: 'row', text: 'file' }),
          element('td', { class: 'kind-label', text: '' }),
          element('td', { class: 'text-cell' }, hexSpans(theirs.hex, changed, false)),
          element('td', { class: 'ascii', text: theirs.ascii ?? '', title: theirs.ascii ?? '' })));
      }
    }
    const table = element('table', { class: 'blocks' }, body);
    table.setAttribute('aria-label', `Sector ${sector.sector} blocks`);
    return element('div', { class: 'sector', 'data-sector': String(sector.sector) }, heading, table);
  });
  area.replaceChildren(...sectors);
}

// The side panel's words for the chosen block: what it is and what its sector allows on it.
export function describeBlock(view, number) {
  const block = view?.blocks[number];
  if (!block) return [];
  const sector = view.sectors[Math.floor(number / 4)];
  const lines = [`Block ${number} (sector ${sector.sector}), ${block.known || block.kind === 'manufacturer' ? block.kind : 'unknown'}`];
  const value = decoded(block);
  if (value) lines.push(value);
  if (block.note) lines.push(block.note);
  const words = accessWords(block);
  if (words) lines.push(words);
  if (sector.key_b_note) lines.push(sector.key_b_note);
  return lines;
}
