// The workbench page: wires the controls to the server's API. Every rule about what may be
// written is the server's (the same code as the command line); the page shows its verdicts.
import { accessFromCard, setupAccessEditor } from './access_editor.js';
import { download, get, listen, onNotice, post, send, startSession } from './api.js';
import { describeBlock, renderCard } from './card.js';
import { $, confirmDialog, element, failure, inPageWords, show, toast } from './dom.js';
import { appendLog, clearLog, exportLog, filterLog, lastLogSeq } from './log.js';
import { clearOnEveryAction, say } from './messages.js';
import { purseFollows, purseSeesCard, setupPurse } from './purse.js';
import { setupReaderPicker } from './readers.js';
import { fileOpened, initRestore, restoreEvent } from './restore.js';

const state = { card: null, file: null, showing: 'card', differ: new Map(), selected: -1 };
// The newest whole-card read whose answer this page has: the event stream comes on a connection
// of its own, and may bring that read's progress after its answer.
let answeredRead = 0;

function draw() {
  const view = state.showing === 'file' ? state.file : state.card;
  renderCard(view, {
    differ: state.differ, selected: state.selected, onPick: pickBlock,
    other: state.showing === 'card' && state.differ.size ? state.file : null,
  });
  const words = describeBlock(view, state.selected);
  if (words.length) $('chosen').replaceChildren(...words.map((text) => element('p', { text })));
  $('card-title').firstChild.textContent = state.showing === 'file' ? 'File ' : 'Card ';
  $('show-file').textContent = state.showing === 'file' ? 'Show card' : 'Show file';
  purseSeesCard();
}

// The state after a change, with only the log entries this page lacks (most came as events).
async function refreshCard() {
  const result = await get(`/api/state?log_after=${lastLogSeq()}`);
  if (result.ok) {
    state.card = result.doc.card;
    result.doc.log.forEach(appendLog);
    draw();
  }
}

const HEX32 = /^[0-9a-fA-F]{32}$/;
const hexOnly = (text) => text.replace(/[\s:-]/g, '');

// ---- the whole card ----
async function readCard() {
  $('read-card').disabled = true;
  $('cancel-read').disabled = false;
  show($('read-status'), 'reading…');
  const result = await post('/api/card/read', { key: $('read-key').value });
  $('read-card').disabled = false;
  $('cancel-read').disabled = true;
  answeredRead = Math.max(answeredRead, result.doc?.read ?? 0);
  if (!result.ok) return show($('read-status'), failure(result), true);
  if (result.doc.cancelled) {
    $('read-progress').value = 0;
    return show($('read-status'), 'cancelled');
  }
  $('read-progress').value = $('read-progress').max;
  state.card = result.doc.card;
  state.showing = 'card';
  state.differ = new Map();
  const read = state.card.blocks.filter((b) => b.known).length;
  show($('read-status'), `${read} of 63 readable blocks read`);
  draw();
  if ($('access-tool').open) accessFromCard();
}

// ---- one block ----
function pickBlock(block) {
  state.selected = block.block;
  $('block-number').value = block.block;
  $('block-data').value = block.known ? block.hex : '';
  // A value block: the purse takes it, in the layout it reads as first.
  if (block.value) purseFollows(block.block);
  $('block-tool').open = true;
  checkBlockData();
  draw();
  // The tools are beside the map: nothing scrolls away from the block just chosen.
  $('block-data').focus({ preventScroll: true });
  if (window.matchMedia('(max-width: 60rem)').matches) $('block-tool').scrollIntoView({ block: 'nearest' });
}

function checkBlockData() {
  const text = hexOnly($('block-data').value);
  const fine = HEX32.test(text);
  $('block-data').setAttribute('aria-invalid', String(text !== '' && !fine));
  const n = Number($('block-number').value);
  let hint = fine || text === '' ? '' : `${text.length} of 32 hex digits`;
  if (n === 0) hint = 'block 0 holds the serial number and is never written';
  else if (n % 4 === 3 && !hint) hint = 'a sector trailer: keys and access bits';
  show($('block-check'), hint, !fine && text !== '');
  return fine;
}

function blockKey(prefix) {
  return { key: $(`${prefix}-key`).value, key_type: $(`${prefix}-key-type`).value };
}

// Key B that key A can read opens nothing: the card takes it, then refuses every access. Not
// offered where the card as last read says so.
function keyBRefused(block, prefix) {
  const note = state.card?.sectors[Math.floor(block / 4)]?.key_b_note;
  return $(`${prefix}-key-type`).value === 'B' && note ? `Not with key B in sector ${Math.floor(block / 4)}: ${note}` : null;
}

async function readBlock() {
  const block = Number($('block-number').value);
  const refused = keyBRefused(block, 'block');
  if (refused) return say('block-message', refused, 'bad');
  const result = await post('/api/block/read', { block, ...blockKey('block') });
  if (!result.ok) return say('block-message', failure(result), 'bad');
  $('block-data').value = result.doc.data;
  checkBlockData();
}

// A block's bytes in the confirmation, in groups that a narrow screen wraps between, never
// inside: a trailer as key A, access bits, key B; a data block as two halves.
function byteGroups(hex, block, changed = new Set()) {
  const sizes = block % 4 === 3 ? [6, 4, 6] : [8, 8];
  const cell = element('span', { class: 'hex grouped' });
  let at = 0;
  for (const size of sizes) {
    if (at > 0) cell.append(' ');
    const group = element('span', { class: 'byte-group' });
    for (let i = at; i < at + size; i++) {
      if (i > at) group.append(' ');
      group.append(element('span', { class: changed.has(i) ? 'byte changed' : 'byte', text: hex.slice(2 * i, 2 * i + 2) }));
    }
    cell.append(group);
    at += size;
  }
  return cell;
}

function comparison(oldHex, newHex, block) {
  const changed = new Set();
  if (oldHex) for (let i = 0; i < 16; i++) if (oldHex.slice(2 * i, 2 * i + 2) !== newHex.slice(2 * i, 2 * i + 2)) changed.add(i);
  return element('div', { class: 'compare' },
    element('span', { text: 'old' }), oldHex ? byteGroups(oldHex, block) : element('span', { class: 'muted', text: 'not known (read the card or the block first)' }),
    element('span', { text: 'new' }), byteGroups(newHex, block, changed));
}

// The bytes the block holds now, for the confirmation's "old": read afresh, never the copy of
// the last whole-card read, which another page may have overtaken.
async function freshBytes(block, key) {
  const result = await post('/api/block/read', { block, ...key });
  return result.ok ? { hex: result.doc.data } : { why: failure(result) };
}

function comparisonOf(old, data, block) {
  if (old.hex) return comparison(old.hex, data, block);
  return element('div', { class: 'compare' },
    element('span', { text: 'old' }), element('span', { class: 'muted', text: `not readable now (${old.why})` }),
    element('span', { text: 'new' }), byteGroups(data, block));
}

async function writeBlock(event) {
  event.preventDefault();
  if (!checkBlockData()) return say('block-message', 'the data must be 32 hex digits', 'bad');
  const block = Number($('block-number').value);
  const data = hexOnly($('block-data').value).toUpperCase();
  const key = blockKey('block');
  const refused = keyBRefused(block, 'block');
  if (refused) return say('block-message', refused, 'bad');
  // Judged whole before anything is asked: a write that cannot work is not offered. Each rule
  // that wants a confirmation (a trailer; bits that freeze it) gets a confirmation of its own.
  const flags = {};
  const asks = [];
  for (;;) {
    const judged = await post('/api/block/write', { block, data, ...key, ...flags, check: true });
    if (!judged.ok) return say('block-message', failure(judged), 'bad');
    if (judged.doc.verdict === 'refuse') return say('block-message', `Refused: ${inPageWords(judged.doc.message)}`, 'bad');
    if (judged.doc.verdict === 'ok') break;
    asks.push(inPageWords(judged.doc.message));
    flags[judged.doc.needs] = true;
  }
  let old = await freshBytes(block, key);
  const note = asks.length ? element('p', { class: 'verdict confirm', text: asks[0] }) : null;
  // While the question is open, a change from another page replaces the "old" bytes shown.
  state.pendingWrite = {
    block,
    update(hex) {
      old = { hex };
      $('confirm-body').replaceChildren(comparisonOf(old, data, block), element('p', { class: 'verdict confirm', text: 'Another page wrote this block just now: "old" shows what the card holds now.' }), ...(note ? [note] : []));
    },
  };
  const sure = await confirmDialog(`Write block ${block}?`, [comparisonOf(old, data, block), ...(note ? [note] : [])], asks.length ? 'Write anyway' : 'Write');
  state.pendingWrite = null;
  if (!sure) return;
  for (const more of asks.slice(1)) {
    if (!await confirmDialog(`Block ${block}: one more confirmation`, [element('p', { class: 'verdict confirm', text: more })], 'Write anyway')) return;
  }
  let result = await post('/api/block/write', { block, data, ...key, ...flags, expected: old.hex ?? null });
  while (result.status === 409 && result.doc.changed) {
    // Another page or program wrote the block after the confirmation was shown.
    old = { hex: result.doc.now };
    const over = await confirmDialog(`Block ${block} changed meanwhile`, [
      element('p', { text: 'Another page or program wrote this block after you looked: the card holds the old bytes below now, not the ones you saw.' }),
      comparison(old.hex, data, block)], 'Write over it');
    if (!over) return say('block-message', `block ${block} not written: the card keeps ${old.hex}`);
    result = await post('/api/block/write', { block, data, ...key, ...flags, expected: old.hex });
  }
  if (!result.ok) return say('block-message', failure(result), 'bad');
  say('block-message', `block ${block} written`, 'good');
  await refreshCard();
}

// ---- keys ----
async function changeKeys(event) {
  event.preventDefault();
  const sector = Number($('keys-sector').value);
  const body = { sector, new_a: $('keys-new-a').value, new_b: $('keys-new-b').value, ...blockKey('keys') };
  const judged = await post('/api/keys', { ...body, check: true });
  if (!judged.ok) return say('keys-message', `Refused: ${failure(judged)}`, 'bad');
  if (judged.doc.verdict === 'refuse') return say('keys-message', `Refused: ${inPageWords(judged.doc.message)}`, 'bad');
  const sure = await confirmDialog(`Change the keys of sector ${sector}?`, [
    element('p', { text: `key A → ${body.new_a}, key B → ${body.new_b}` }),
    element('p', { class: 'muted', text: 'Keep the new keys: without them the sector cannot be opened again.' })]);
  if (!sure) return;
  const result = await post('/api/keys', body);
  if (!result.ok) return say('keys-message', failure(result), 'bad');
  say('keys-message', `sector ${sector}: new keys written`, 'good');
  await refreshCard();
}

// ---- files ----
async function openFile() {
  const file = $('open-file').files[0];
  if (!file) return;
  const result = await send(`/api/file?name=${encodeURIComponent(file.name)}`, file);
  if (!result.ok) return show($('file-status'), failure(result), true);
  fileShown(result.doc);
  fileOpened(result.doc);
}

function fileShown(doc) {
  state.file = doc.file;
  show($('file-status'), `${doc.name} opened (${doc.format})`);
}

async function diff() {
  const result = await get('/api/diff');
  if (!result.ok) return show($('file-status'), failure(result), true);
  const differing = result.doc.blocks.filter((d) => d.differing_bytes.length);
  state.differ = new Map(differing.map((d) => [d.block, new Set(d.differing_bytes)]));
  state.showing = 'card';
  const keys = result.doc.keys.map((k) => `key ${k.type} of sector ${k.sector}`);
  const parts = [];
  if (differing.length) parts.push(`${differing.length} blocks differ: ${differing.map((d) => d.block).join(', ')}`);
  if (keys.length) parts.push(`keys differ: ${keys.join(', ')}`);
  show($('file-status'), parts.length ? parts.join('; ') : 'the card and the file agree where both are known');
  draw();
}

async function openDictionary() {
  const file = $('open-dictionary').files[0];
  if (!file) return;
  const result = await send('/api/dictionary', file);
  if (!result.ok) return show($('dictionary-status'), failure(result), true);
  show($('dictionary-status'), `${result.doc.keys} keys to try on the next read`);
}

// ---- the reader ----
async function readerCall(path, body, text) {
  const result = await post(path, body);
  if (!result.ok) return show($('reader-result'), failure(result), true);
  show($('reader-result'), text(result.doc));
  return result.doc;
}

async function writeEeprom() {
  const address = Number($('eeprom-address').value);
  const data = hexOnly($('eeprom-data').value);
  const judged = await post('/api/eeprom/write', { address, data, check: true });
  if (!judged.ok) return show($('reader-result'), `Refused: ${failure(judged)}`, true);
  const sure = await confirmDialog('Write the reader\'s EEPROM?',
    [element('p', { text: `${data.length / 2} bytes at address ${address}: ${data}` })]);
  if (sure) readerCall('/api/eeprom/write', { address, data }, (d) => `${d.written.length / 2} bytes written`);
}

function wire() {
  $('read-card').addEventListener('click', readCard);
  $('cancel-read').addEventListener('click', () => post('/api/card/cancel'));
  $('block-form').addEventListener('submit', writeBlock);
  $('block-read').addEventListener('click', readBlock);
  $('block-data').addEventListener('input', checkBlockData);
  $('block-number').addEventListener('input', checkBlockData);
  setupPurse({ card: () => state.card, refresh: refreshCard, refused: (block) => keyBRefused(block, 'value') });
  $('log-filter').addEventListener('input', () => filterLog($('log-filter').value));
  $('log-clear').addEventListener('click', clearLog);
  $('log-export').addEventListener('click', exportLog);
  $('keys-form').addEventListener('submit', changeKeys);
  $('download-card').addEventListener('click', async () => {
    const result = await download(`/api/dump?format=${$('download-format').value}`);
    show($('file-status'), result.ok ? `saved as ${result.doc.name}` : failure(result), !result.ok);
  });
  $('another-page').addEventListener('click', async () => {
    const result = await post('/api/session/new');
    if (!result.ok) return toast(failure(result));
    window.open(result.doc.address, '_blank', 'noopener');
  });
  $('open-file').addEventListener('change', openFile);
  $('show-file').addEventListener('click', () => {
    if (!state.file) return show($('file-status'), 'open a dump first', true);
    state.showing = state.showing === 'file' ? 'card' : 'file';
    draw();
  });
  $('diff').addEventListener('click', diff);
  $('open-dictionary').addEventListener('change', openDictionary);
  $('beep').addEventListener('click', () => readerCall('/api/beep', { param: Number($('beep-param').value) }, () => 'buzzer sounded'));
  $('eeprom-read').addEventListener('click', async () => {
    const doc = await readerCall('/api/eeprom/read', { address: Number($('eeprom-address').value), count: Number($('eeprom-count').value) }, (d) => `EEPROM at ${d.address}: ${d.data}`);
    if (doc) $('eeprom-data').value = doc.data;
  });
  $('eeprom-write').addEventListener('click', writeEeprom);
  $('pin').addEventListener('click', () => {
    show($('reader-result'), 'type the PIN on the reader\'s keypad, then again to confirm');
    readerCall('/api/pin', {}, (d) => (d.match ? `PIN confirmed (${d.length} characters)` : 'the two entries differ'));
  });
  initRestore({ readKey: () => $('read-key').value, onFile: fileShown });
  $('virtual-pin-type').addEventListener('click', async () => {
    await readerCall('/api/virtual/pin', { pin: $('virtual-pin').value }, (d) => `typed ${d.typed} characters on the virtual keypad`);
    $('virtual-pin').value = '';
  });
}

function banner(text) {
  $('banner').textContent = text ?? '';
  $('banner').hidden = !text;
}

async function start() {
  const refused = await startSession();
  if (refused) {
    banner(refused);
    document.body.dataset.ready = 'no-session';
    return;
  }
  wire();
  clearOnEveryAction();
  onNotice((text, bad) => (bad ? banner(text) : toast(text, true)));
  // The whole kept log comes once, with the first state; a stream that (re)opens asks only for
  // what came after it.
  const first = Promise.all([get('/api/state'), get('/api/access/codes')]);
  listen({
    open: () => { banner(null); first.then(() => refreshCard()); },
    card: (d) => {
      const before = state.card;
      state.card = d.card;
      const pending = state.pendingWrite;
      if (pending && d.result?.block === pending.block && d.result.written) {
        pending.update(d.result.written);
      } else if (pending) {
        const now = d.card?.blocks[pending.block];
        if (now?.known && now.hex !== before?.blocks[pending.block]?.hex) pending.update(now.hex);
      }
      if (state.showing === 'card') draw();
    },
    busy: (d) => {
      const node = $('busy');
      node.textContent = d.busy ? `Reader busy: ${d.busy}` : 'Reader idle';
      node.className = `busy ${d.busy ? 'working' : 'idle'}`;
    },
    progress: (d) => {
      if (d.read <= answeredRead) return;  // a read that has ended: its answer is shown
      $('read-progress').max = d.total;
      $('read-progress').value = d.done;
      if (d.detail) show($('read-status'), `reading ${d.detail}…`);
    },
    restore: restoreEvent,
    log: appendLog,
  }, banner);
  const [status, codes] = await first;
  if (status.ok) {
    $('reader-name').textContent = status.doc.reader;
    setupReaderPicker(status.doc.readers);
    $('virtual-pin-row').hidden = !status.doc.virtual;
    state.card = status.doc.card;
    status.doc.log.forEach(appendLog);
  }
  if (codes.ok) setupAccessEditor(codes.doc, { card: () => state.card, refresh: refreshCard });
  draw();
  if (codes.ok) await accessFromCard();
  document.body.dataset.ready = 'true';
}

start();
