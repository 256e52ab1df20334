// The card grid: 16 sectors of 4 blocks, each block's kind by colour and by label, its bytes in
// hex and ASCII, its value in either layout, and what its sector's access bits allow on it.
import { $, element, hexSpans } from './dom.js';

const KIND_LABEL = { manufacturer: 'manufacturer', data: 'data', value: 'value', trailer: 'trailer' };

function accessWords(block) {
  const a = block.access;
  if (!a) return block.known ? '' : '';
  if (block.kind === 'trailer') {
    return `code ${a.code}: key A written by ${a.key_a_write}; access bits read by ${a.bits_read}, ` +
      `written by ${a.bits_write}; key B read by ${a.key_b_read}, written by ${a.key_b_write}`;
  }
  return `code ${a.code}: read ${a.read}, write ${a.write}, increment ${a.increment}, ` +
    `decrement ${a.decrement}`;
}

function decoded(block) {
  const v = block.value;
  if (!v) return '';
  const other = v.other_value === undefined ? ''
    : ` (read in the ${v.layout === 'tovi' ? 'standard' : 'tovi'} layout: ${v.other_value})`;
  return `value ${v.value} in the ${v.layout} layout${other}`;
}

export function renderCard(view, { differ = new Map(), selected = -1, onPick } = {}) {
  const area = $('card');
  $('card-uid').textContent = view?.uid ? `UID ${view.uid}` : '';
  if (!view) {
    area.replaceChildren(element('p', { class: 'muted', text: 'Read the card to see its 16 sectors.' }));
    return;
  }
  const sectors = view.sectors.map((sector) => {
    const keys = `key A ${sector.key_a ?? 'unknown'} · key B ${sector.key_b ?? 'unknown'}`;
    const bits = sector.access_bits
      ? `access bits ${sector.access_bits}${sector.consistent ? '' : ' (inconsistent: sector blocked)'}`
      : 'access bits unknown';
    const heading = element('h3', {},
      element('span', { text: `Sector ${sector.sector}` }),
      element('span', { class: 'keys mono', text: keys }),
      element('span', { class: 'keys mono', text: bits }));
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
      const pick = element('button', {
        type: 'button', class: 'block-pick', text: String(block.block),
        'aria-label': `Block ${block.block}, ${kind}: edit`,
      });
      pick.addEventListener('click', () => onPick?.(block));
      const label = kind === 'unknown' ? 'unknown' : KIND_LABEL[kind];
      const text = element('div', {}, hexSpans(block.hex, changed ?? new Set()),
        element('div', { class: 'ascii', text: block.ascii ?? '' }));
      const about = element('div', {});
      const value = decoded(block);
      if (value) about.append(element('div', { class: 'decoded', text: value }));
      if (block.note) about.append(element('div', { class: 'access', text: block.note }));
      const words = accessWords(block);
      if (words) about.append(element('div', { class: 'access', text: words }));
      row.append(element('th', { scope: 'row' }, pick),
        element('td', { class: 'kind-label', text: label }),
        element('td', { class: 'text-cell' }, text),
        element('td', { class: 'about' }, about));
      body.append(row);
    }
    const table = element('table', { class: 'blocks' }, body);
    table.setAttribute('aria-label', `Sector ${sector.sector} blocks`);
    return element('div', { class: 'sector', 'data-sector': String(sector.sector) }, heading, table);
  });
  area.replaceChildren(...sectors);
}
