// The Restore tool: the opened dump back onto the card. The server plans first (per sector what
// the file would write, the card's bytes now beside the file's, what it leaves out and why);
// the person ticks sectors and confirms once; only that plan is written, with progress, a
// cancel between blocks and a result per sector. Every rule is the server's.
import { post, send } from './api.js';
import { $, confirmDialog, element, failure, hexSpans, show } from './dom.js';

const KEY12 = /^[0-9a-fA-F]{12}$/;
const state = { plan: null, running: false, readKey: () => '', onFile: () => {} };

const hexOnly = (text) => text.replace(/[\s:-]/g, '');

function changedBytes(file, card) {
  const changed = new Set();
  if (!card) return changed;
  for (let i = 0; i < 16; i++) if (file.slice(2 * i, 2 * i + 2) !== card.slice(2 * i, 2 * i + 2)) changed.add(i);
  return changed;
}

// The keys for trailers the file lacks: 12 hex digits or nothing, checked before anything is asked.
function trailerKeys() {
  const keys = {};
  for (const [name, id] of [['key_a', 'restore-key-a'], ['key_b', 'restore-key-b']]) {
    const text = hexOnly($(id).value);
    $(id).setAttribute('aria-invalid', String(text !== '' && !KEY12.test(text)));
    if (text && !KEY12.test(text)) return { why: `${name === 'key_a' ? 'Key A' : 'Key B'} for trailers: 12 hex digits` };
    keys[name] = text || null;
  }
  return { keys };
}

function options() {
  return {
    trailers: $('restore-trailers').checked,
    permanent: $('restore-trailers').checked && $('restore-permanent').checked,
  };
}

function chosen() {
  return [...document.querySelectorAll('#restore-plan-view input[type="checkbox"]:checked')]
    .map((box) => Number(box.dataset.sector));
}

function updateButtons() {
  const some = chosen().length > 0;
  $('restore-go').disabled = state.running || !state.plan || !some;
  $('restore-plan').disabled = state.running;
  $('restore-cancel').disabled = !state.running;
  $('restore-file').disabled = state.running;
  $('restore-all').disabled = state.running || !state.plan;
  $('restore-none').disabled = state.running || !state.plan;
  const count = chosen().length;
  $('restore-go').textContent = count ? `Restore ${count} sector${count > 1 ? 's' : ''}…` : 'Restore…';
}

// The plan no longer holds (another file, other options, or the card changed by the restore).
function dropPlan(why) {
  state.plan = null;
  $('restore-plan-view').replaceChildren(...(why ? [element('p', { class: 'muted', text: why })] : []));
  updateButtons();
}

// One sector of the plan: a tick when something can be written, the blocks to write with the
// file's bytes over the card's (the bytes that change marked), and what is left out, and why.
function sectorRow(sector) {
  const writes = sector.blocks.filter((b) => b.write);
  const changes = writes.filter((b) => !b.same).length;
  const box = element('input', { type: 'checkbox', 'data-sector': String(sector.sector), disabled: !writes.length });
  box.checked = changes > 0;
  box.addEventListener('change', updateButtons);
  const words = writes.length
    ? `${writes.length} block${writes.length > 1 ? 's' : ''} (${changes ? `${changes} change` : 'all as on the card'})`
    : 'nothing to write';
  const head = element('label', { class: 'restore-sector' }, box,
    element('span', { text: `Sector ${sector.sector}` }), element('span', { class: 'muted', text: words }));
  const details = element('div', { class: 'restore-blocks' });
  for (const b of sector.blocks) {
    if (b.write) {
      // The file's bytes over the card's, those that change marked in the file's line.
      details.append(element('div', { class: 'restore-block', 'data-block': String(b.block) },
        element('span', { text: `${b.block} file` }), hexSpans(b.file, changedBytes(b.file, b.card), false),
        element('span', { class: 'muted', text: 'card' }),
        b.card ? element('span', { class: 'muted' }, hexSpans(b.card, new Set(), false))
          : element('span', { class: 'muted', text: 'not readable with the keys known' })));
    } else if (b.block !== 0 && !(b.reason.startsWith('a trailer') && !state.plan?.trailers)) {
      // Block 0 and the trailers not asked for are said once, under the sectors.
      details.append(element('p', { class: `restore-why ${b.needs ? 'confirm' : ''}`, text: `block ${b.block}: ${b.reason}` }));
    }
  }
  return element('div', { class: 'restore-row', 'data-sector': String(sector.sector) }, head, details);
}

function showPlan(plan) {
  state.plan = plan;
  const rows = plan.sectors.map(sectorRow);
  const notes = [element('p', { class: 'muted', text: `${plan.file} onto card ${plan.uid}: ${plan.writable} blocks can be written. Block 0 holds the serial number and is never written.` })];
  if (!plan.trailers) notes.push(element('p', { class: 'muted', text: 'Trailers (keys and access bits) are left as they are on the card: tick "Also the trailers" to write them.' }));
  const permanent = plan.sectors.some((s) => s.blocks.some((b) => b.needs === 'permanent'));
  $('restore-permanent-row').hidden = !(permanent || plan.permanent);
  $('restore-plan-view').replaceChildren(...notes, ...rows);
  updateButtons();
}

async function makePlan() {
  const keys = trailerKeys();
  if (keys.why) return show($('restore-status'), keys.why, true);
  show($('restore-status'), 'planning: reading the card…');
  state.running = true;
  updateButtons();
  const result = await post('/api/restore/plan', { ...options(), ...keys.keys, key: state.readKey() });
  state.running = false;
  if (!result.ok || result.doc.cancelled) {
    dropPlan();
    return result.ok ? show($('restore-status'), 'planning cancelled') : show($('restore-status'), failure(result), true);
  }
  show($('restore-status'), 'Tick the sectors to write, then Restore.');
  showPlan(result.doc);
}

function resultRows(doc) {
  return doc.sectors.map((s) => element('div', { class: 'restore-row' },
    element('p', { text: `Sector ${s.sector}: ${s.written.length ? `written ${s.written.join(', ')}` : 'nothing written'}` }),
    ...s.not_written.map((n) => element('p', { class: 'restore-why bad', text: `block ${n.block}: ${n.reason}` }))));
}

async function restore() {
  const plan = state.plan;
  const sectors = chosen();
  if (!plan || !sectors.length) return;
  const keys = trailerKeys();
  if (keys.why) return show($('restore-status'), keys.why, true);
  const expected = {};
  let blocks = 0;
  const trailersWritten = [];
  const frozen = [];
  for (const s of plan.sectors.filter((x) => sectors.includes(x.sector))) {
    for (const b of s.blocks.filter((x) => x.write)) {
      expected[b.block] = b.card;
      blocks += 1;
      if (b.block % 4 === 3) trailersWritten.push(s.sector);
      if (b.freezes) frozen.push(s.sector);
    }
  }
  const body = [element('p', { text: `${blocks} blocks of ${plan.file} onto card ${plan.uid}, sectors ${sectors.join(', ')}.` })];
  if (trailersWritten.length) {
    body.push(element('p', { class: 'verdict confirm', text: `The trailers of sectors ${trailersWritten.join(', ')} get the file's keys and access bits: keep those keys, without them a sector cannot be opened again.` }));
  }
  if (frozen.length) {
    body.push(element('p', { class: 'verdict refuse', text: `The access bits of sectors ${frozen.join(', ')} can never be changed once written.` }));
  }
  body.push(element('p', { class: 'muted', text: 'A block that changes on the card meanwhile is not written over.' }));
  if (!await confirmDialog(`Restore ${sectors.length} sector${sectors.length > 1 ? 's' : ''}?`, body, 'Restore')) return;
  state.running = true;
  updateButtons();
  $('restore-progress').value = 0;
  show($('restore-status'), 'restoring…');
  const result = await post('/api/restore', {
    sectors, expected, uid: plan.uid, generation: plan.generation, trailers: plan.trailers,
    permanent: plan.permanent, ...keys.keys, key: state.readKey(),
  });
  state.running = false;
  if (!result.ok) {
    if (result.doc?.replan) dropPlan('Plan again: the plan no longer holds.');
    updateButtons();
    return show($('restore-status'), failure(result), true);
  }
  const doc = result.doc;
  const missed = doc.sectors.reduce((n, s) => n + s.not_written.length, 0);
  let words = `${doc.written} blocks written`;
  if (missed) words += `, ${missed} not`;
  if (doc.cancelled) words += ': cancelled, the rest of the card is as it was';
  if (doc.stopped) words += `: stopped, ${doc.stopped}`;
  show($('restore-status'), words, Boolean(missed || doc.stopped));
  // What the card holds has changed: a new restore starts from a new plan.
  state.plan = null;
  $('restore-plan-view').replaceChildren(...resultRows(doc));
  updateButtons();
}

async function openDump() {
  const file = $('restore-file').files[0];
  if (!file) return;
  const result = await send(`/api/file?name=${encodeURIComponent(file.name)}`, file);
  if (!result.ok) return show($('restore-status'), failure(result), true);
  state.onFile(result.doc);
  fileOpened(result.doc);
}

// A dump was opened, here or in the Files tool: the restore writes that one, planned afresh.
export function fileOpened(doc) {
  show($('restore-status'), `${doc.name} (${doc.format}) is the dump to restore: plan it first.`);
  dropPlan();
}

// The server's "restore" events: the plan's sectors read, the blocks written.
export function restoreEvent(d) {
  $('restore-progress').max = d.total;
  $('restore-progress').value = d.done;
  if (d.phase === 'plan' && d.detail) show($('restore-status'), `planning: reading ${d.detail}…`);
  if (d.phase === 'write') show($('restore-status'), `restoring: block ${d.block} ${d.outcome.replace('_', ' ')} (${d.done} of ${d.total})`);
}

export function initRestore({ readKey, onFile }) {
  state.readKey = readKey;
  state.onFile = onFile;
  $('restore-file').addEventListener('change', openDump);
  $('restore-plan').addEventListener('click', makePlan);
  $('restore-go').addEventListener('click', restore);
  $('restore-cancel').addEventListener('click', () => post('/api/restore/cancel'));
  $('restore-all').addEventListener('click', () => {
    document.querySelectorAll('#restore-plan-view input[type="checkbox"]:not(:disabled)').forEach((box) => { box.checked = true; });
    updateButtons();
  });
  $('restore-none').addEventListener('click', () => {
    document.querySelectorAll('#restore-plan-view input[type="checkbox"]').forEach((box) => { box.checked = false; });
    updateButtons();
  });
  // Other options make another plan.
  for (const id of ['restore-trailers', 'restore-permanent', 'restore-key-a', 'restore-key-b']) {
    $(id).addEventListener('change', () => { if (state.plan) dropPlan('The options changed: plan again.'); });
  }
  $('restore-trailers').addEventListener('change', () => {
    $('restore-trailer-keys').hidden = !$('restore-trailers').checked;
    if (!$('restore-trailers').checked) {
      $('restore-permanent').checked = false;
      $('restore-permanent-row').hidden = true;
    }
  });
  updateButtons();
}
