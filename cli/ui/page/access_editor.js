// The access-bit editor, in the card's own order: first the trailer's code, which decides
// whether key B is a key at all, then the data blocks' codes that this trailer makes possible.
// It starts from the sector's bits as last read and shows, block by block, what the sector
// allows now and what it will allow. Every right and its words come from the server (the same
// rules as the command line's acl table); this file only arranges them.
import { post } from './api.js';
import { $, confirmDialog, element, failure, inPageWords } from './dom.js';
import { say } from './messages.js';

const TRANSPORT_BITS = 'FF078069';

const editor = {
  table: null, // /api/access/codes: the rights under each code, in words
  card: () => null, // the card as last read
  refresh: async () => {},
  verdict: null, // the server's verdict on the bits shown
  question: 0, // only the answer to the latest question counts
};

const selects = () => [0, 1, 2, 3].map((i) => $(`access-code-${i}`));
const sectorNumber = () => Number($('access-sector').value);
const chosenTrailer = () => editor.table.trailer[Number(selects()[3].value)];

// The sector as last read: its bits, its blocks' rights, its trailer's code.
function sectorAsRead() {
  const card = editor.card();
  const sector = sectorNumber();
  const entry = card?.sectors[sector];
  if (!entry?.access_bits) return null;
  const blocks = card.blocks.slice(sector * 4, sector * 4 + 4);
  const trailer = blocks[3].access;
  return { bits: entry.access_bits, blocks, keyB: entry.key_b, trailerCode: trailer ? parseInt(trailer.code, 2) : null };
}

function step(number) {
  $('access-step-1').hidden = number !== 1;
  $('access-step-2').hidden = number !== 2;
  if (number === 2) renderCompare();
}

function blockNames() {
  const first = sectorNumber() * 4;
  [0, 1, 2].forEach((i) => {
    $(`access-name-${i}`).textContent = first + i === 0 ? 'Block 0 (the manufacturer\'s)' : `Block ${first + i}`;
  });
}

function fillTrailerChoices() {
  selects()[3].replaceChildren(...editor.table.trailer.map((r, code) => element('option', {
    value: String(code),
    text: `${r.code}: ${r.words}${r.key_b_readable ? ' (key B readable: no key)' : ''}`,
  })));
}

// Says what the trailer's choice means, and whether key B becomes, stays or stops being
// readable compared with the sector as last read.
function describeTrailer() {
  const trailer = chosenTrailer();
  const now = sectorAsRead();
  const before = now?.trailerCode != null ? editor.table.trailer[now.trailerCode] : null;
  const lines = [`${trailer.words}.`];
  if (trailer.key_b_readable) {
    lines.push(before && before.key_b_readable ? `Key B stays readable. ${trailer.note}` : `Key B becomes readable. ${trailer.note}`);
  } else if (before?.key_b_readable) {
    lines.push('Key B is no longer readable: it becomes a key, and the data blocks\' choices offer it again.');
  }
  if (trailer.lasting) lines.push(trailer.lasting);
  $('access-trailer-words').replaceChildren(...lines.map((text) => element('span', { text: `${text} ` })));
  $('access-trailer-words').classList.toggle('bad', Boolean(trailer.lasting));
}

// The data blocks' choices under the trailer chosen: with key B readable, key B opens nothing,
// so no choice names it, and codes that then allow the same say so.
function fillDataChoices() {
  const trailer = chosenTrailer();
  const rows = trailer.key_b_readable ? editor.table.data_key_b_readable : editor.table.data;
  selects().slice(0, 3).forEach((select) => {
    const chosen = select.value || '0';
    select.replaceChildren(...rows.map((r, code) => element('option', {
      value: String(code),
      text: `${r.code}: ${r.words}${r.same_as ? ` (the same as ${r.same_as} here)` : ''}`,
    })));
    select.value = chosen;
  });
  $('access-note').textContent = trailer.key_b_readable
    ? `Key B is readable under this trailer: ${trailer.note} The choices below show what key A alone may do.`
    : 'Key B is a key under this trailer: the choices below name what key A and key B may each do.';
  describeTrailer();
}

// Block by block, what the sector allows as last read and what it will allow.
function renderCompare() {
  const now = sectorAsRead();
  const after = editor.verdict?.blocks;
  const first = sectorNumber() * 4;
  const rows = [0, 1, 2, 3].map((i) => {
    const name = i === 3 ? `Trailer (block ${first + 3})` : `Block ${first + i}`;
    const was = now?.blocks[i]?.access?.words;
    const will = after?.[i]?.words;
    if (!will) return element('p', { text: `${name}: ${was ?? 'not known'}` });
    if (was === will) return element('p', { class: 'same', text: `${name}, unchanged: ${will}` });
    return element('div', { class: 'changed', 'data-block': String(first + i) },
      element('p', { class: 'name', text: name }),
      element('p', { class: 'before', text: `now: ${was ?? 'not known (read the card)'}` }),
      element('p', { class: 'after', text: `after: ${will}` }));
  });
  $('access-compare').replaceChildren(...rows);
}

function showVerdict(doc) {
  const node = $('access-verdict');
  node.className = `verdict wide ${doc.verdict}`;
  const words = { ok: 'These bits can be written.', confirm: 'Needs your confirmation: ', refuse: 'Refused: ' };
  node.textContent = words[doc.verdict] + inPageWords(doc.message);
  const write = $('access-write');
  write.disabled = doc.verdict === 'refuse';
  // Bits that can never be changed back: the button says so in red.
  write.classList.toggle('danger', doc.verdict === 'confirm');
  write.textContent = doc.verdict === 'confirm' ? 'Write access bits for good…' : 'Write access bits…';
  editor.verdict = doc;
  renderCompare();
}

async function encode() {
  const asked = ++editor.question;
  const user = parseInt($('access-user').value, 16);
  const result = await post('/api/access/encode', {
    codes: selects().map((s) => Number(s.value)),
    user_byte: Number.isNaN(user) ? -1 : user,
    sector: sectorNumber(),
  });
  if (asked !== editor.question) return;
  if (!result.ok) return showVerdict({ verdict: 'refuse', message: failure(result) });
  $('access-bits').value = result.doc.bits;
  $('access-bits').setAttribute('aria-invalid', 'false');
  showVerdict(result.doc);
}

async function checkTyped() {
  const asked = ++editor.question;
  const bits = $('access-bits').value.trim();
  if (!/^[0-9a-fA-F]{8}$/.test(bits)) {
    $('access-bits').setAttribute('aria-invalid', 'true');
    return showVerdict({ verdict: 'refuse', message: 'access bits are 8 hex digits' });
  }
  const result = await post('/api/access/check', { bits, sector: sectorNumber() });
  if (asked !== editor.question) return;
  if (!result.ok) return showVerdict({ verdict: 'refuse', message: failure(result) });
  $('access-bits').setAttribute('aria-invalid', String(result.doc.verdict === 'refuse'));
  if (result.doc.blocks) {
    selects()[3].value = String(parseInt(result.doc.blocks[3].code, 2));
    fillDataChoices();
    result.doc.blocks.slice(0, 3).forEach((b, i) => { selects()[i].value = String(parseInt(b.code, 2)); });
    $('access-user').value = bits.slice(6).toUpperCase();
  }
  showVerdict(result.doc);
}

// The editor starts again from the sector's bits as last read (the transport bits when they
// are not known), at the first step; key B is filled in where the card showed it.
export async function accessFromCard() {
  if (!editor.table) return;
  const sector = sectorNumber();
  const now = sectorAsRead();
  blockNames();
  $('access-bits').value = now?.bits ?? TRANSPORT_BITS;
  $('access-from').textContent = now
    ? `Sector ${sector} holds ${now.bits} (as last read): the choices start from them.`
    : `Sector ${sector}'s bits are not known yet (read the card): the choices start from the transport bits.`;
  $('access-key-b').value = now?.keyB ?? '';
  step(1);
  await checkTyped();
}

// What the write needs that the page can tell is missing, before anything is asked.
function missingBeforeWrite() {
  const now = sectorAsRead();
  const type = $('access-key-type').value;
  if (type === 'B' && now && editor.table.trailer[now.trailerCode]?.key_b_readable) {
    return `Not with key B in sector ${sectorNumber()}: ${editor.table.trailer[now.trailerCode].note}`;
  }
  if (type === 'B' && !$('access-key-a').value.trim()) {
    return 'Type the key A to keep: the card never shows key A, and the trailer is written whole.';
  }
  const keyBShown = now && editor.table.trailer[now.trailerCode]?.key_b_readable;
  if (type === 'A' && now && !keyBShown && !$('access-key-b').value.trim()) {
    return `Type the key B to keep: sector ${sectorNumber()} does not show key B, and the trailer is written whole.`;
  }
  return null;
}

async function write(event) {
  event.preventDefault();
  // Enter in the first step goes on to the second: nothing is written unseen.
  if (!$('access-step-1').hidden) return step(2);
  await checkTyped();
  const verdict = editor.verdict;
  if (!verdict || verdict.verdict === 'refuse') return say('access-message', `Refused: ${inPageWords(verdict?.message)}`, 'bad');
  const missing = missingBeforeWrite();
  if (missing) return say('access-message', missing, 'bad');
  const sector = sectorNumber();
  const before = sectorAsRead()?.bits ?? 'not known';
  const lasting = verdict.verdict === 'confirm';
  const body = [element('p', { text: `Sector ${sector}: access bits ${before} → ${verdict.bits}` }),
    $('access-compare').cloneNode(true)];
  if (lasting) body.push(element('p', { class: 'verdict confirm', text: inPageWords(verdict.message) }));
  if (!await confirmDialog(`Write the access bits of sector ${sector}?`, body, lasting ? 'Write anyway' : 'Write')) return;
  // Bits that cannot be changed back are asked for twice.
  if (lasting && !await confirmDialog(`Sector ${sector}: this cannot be undone`, [
    element('p', { class: 'verdict refuse', text: chosenTrailer().lasting ?? inPageWords(verdict.message) }),
    element('p', { text: 'Write them only on a card you mean to keep this way.' })], 'Write for good')) return;
  const result = await post('/api/access/write', {
    sector, bits: verdict.bits, confirm: lasting,
    key: $('access-key').value, key_type: $('access-key-type').value,
    key_a: $('access-key-a').value || null, key_b: $('access-key-b').value || null,
  });
  if (!result.ok) return say('access-message', failure(result), 'bad');
  await editor.refresh();
  await accessFromCard();
  say('access-message', `sector ${sector}: access bits ${result.doc.before} → ${result.doc.after}`, 'good');
}

export function setupAccessEditor(table, { card, refresh }) {
  editor.table = table;
  editor.card = card;
  editor.refresh = refresh;
  fillTrailerChoices();
  selects().forEach((s, i) => { s.value = i === 3 ? '1' : '0'; });
  fillDataChoices();
  selects().forEach((s, i) => s.addEventListener('change', () => {
    if (i === 3) fillDataChoices();
    encode();
  }));
  $('access-user').addEventListener('change', encode);
  $('access-sector').addEventListener('change', accessFromCard);
  $('access-tool').addEventListener('toggle', () => { if ($('access-tool').open) accessFromCard(); });
  $('access-bits').addEventListener('input', checkTyped);
  $('access-next').addEventListener('click', () => { step(2); selects()[0].focus({ preventScroll: true }); });
  $('access-back').addEventListener('click', () => { step(1); selects()[3].focus({ preventScroll: true }); });
  $('access-form').addEventListener('submit', write);
}
