// The value purse: says in which layout it reads and writes the block, and offers first the
// layout the block reads as (on the card as last read, or as the last operation found it), so
// that a purse of the card family's standard layout is not changed as one of tovi's.
import { post } from './api.js';
import { $, element, failure } from './dom.js';
import { say } from './messages.js';

const WORDS = {
  tovi: 'most significant byte first, as this library keeps it',
  standard: 'least significant byte first, as the card\'s own increment and decrement keep it',
};
const OTHER = { tovi: 'standard', standard: 'tovi' };

const purse = {
  card: () => null,
  refresh: async () => {},
  refused: () => null, // why the key chosen cannot work on the block, or null
  found: new Map(), // block -> the layout the last operation found it in
};

const blockNumber = () => Number($('value-block').value);

// The layout the block reads as: from the last operation on it, else from the card as read.
function readingOf(block) {
  const seen = purse.card()?.blocks[block]?.value;
  if (seen) return { layout: seen.layout, value: seen.value, other: seen.other_value };
  return purse.found.get(block) ?? null;
}

function offerLayouts(reading) {
  const select = $('value-layout');
  const kept = select.value;
  const order = reading?.layout === 'standard' ? ['standard', 'tovi', '']
    : reading?.layout === 'tovi' ? ['tovi', 'standard', ''] : ['', 'tovi', 'standard'];
  const options = new Map([...select.options].map((o) => [o.value, o]));
  select.replaceChildren(...order.map((value) => options.get(value)));
  select.value = reading ? reading.layout : kept;
}

function describeLayout() {
  const block = blockNumber();
  const reading = readingOf(block);
  const chosen = $('value-layout').value;
  const lines = [];
  if (reading) {
    lines.push(`Block ${block} holds ${reading.value} in the ${reading.layout} layout` +
      (reading.other === undefined ? '.' : ` (${reading.other} if read as ${OTHER[reading.layout]}'s).`));
  }
  if (chosen) {
    lines.push(`Reads and writes block ${block} in the ${chosen} layout: ${WORDS[chosen]}.`);
    if (reading && reading.layout !== chosen) lines.push('That is not the layout the block holds: its amount would be taken wrongly.');
  } else {
    lines.push(`Reads block ${block} in the layout it holds; Init writes the tovi layout: ${WORDS.tovi}.`);
  }
  $('value-layout-words').replaceChildren(...lines.map((text) => element('span', { text: `${text} ` })));
}

// A block chosen in the map or typed: the purse follows it.
export function purseFollows(block) {
  $('value-block').value = block;
  offerLayouts(readingOf(block));
  describeLayout();
}

async function operate(op) {
  const block = blockNumber();
  const refused = purse.refused(block);
  if (refused) return say('value-result', refused, 'bad');
  const body = { op, block, amount: $('value-amount').value, layout: $('value-layout').value, key: $('value-key').value, key_type: $('value-key-type').value };
  const result = await post('/api/value', body);
  if (!result.ok) return say('value-result', failure(result), 'bad');
  purse.found.set(block, { layout: result.doc.layout, value: result.doc.value, other: result.doc.other_value });
  await purse.refresh();
  offerLayouts(readingOf(block));
  describeLayout();
  say('value-result', `block ${block}: ${result.doc.value} (${result.doc.layout} layout)`, 'good');
}

export function setupPurse({ card, refresh, refused }) {
  Object.assign(purse, { card, refresh, refused });
  for (const button of document.querySelectorAll('#value-form button[data-op]')) {
    button.addEventListener('click', () => operate(button.dataset.op));
  }
  $('value-form').addEventListener('submit', (e) => e.preventDefault());
  $('value-block').addEventListener('input', () => purseFollows(blockNumber()));
  $('value-layout').addEventListener('change', describeLayout);
  describeLayout();
}

// The card changed (a read, another page's write): the words follow, the choice stays.
export function purseSeesCard() {
  describeLayout();
}
