// The log of exchanges: every request and reply frame with its meaning (the virtual reader
// shows its frames; with a real port the library's calls and their results), newest last. It
// keeps enough for a whole-card read with a dictionary, can be filtered, cleared and exported.
import { $, element } from './dom.js';

// As many as the server keeps: a whole-card read that tries every key of the default
// dictionary on every sector is about 7,700 frames.
const MOST_ROWS = 10000;
let filter = '';
const entries = [];      // as shown, in the order of their "seq"
const shown = new Set(); // their "seq"s
let newest = 0;          // the highest "seq" this page has had, cleared or not
let floor = 0;           // entries up to this "seq" were cleared or let go: they stay out

function matches(row) {
  return !filter || row.textContent.toLowerCase().includes(filter);
}

// The "seq" of the newest entry the page has had: /api/state?log_after= sends only what came after.
export function lastLogSeq() {
  return newest;
}

// An entry from the event stream or from /api/state, shown once and in the order of its "seq"
// (the same entry may come both ways, and one way may overtake the other).
export function appendLog(entry) {
  const { seq } = entry;
  if (seq <= floor || shown.has(seq)) return;
  const body = $('log').tBodies[0];
  const scroller = body.closest('.log-scroll');
  const atEnd = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 4;
  const frame = entry.kind === 'call' ? entry.what : entry.frame;
  const meaning = entry.kind === 'call' ? entry.result : entry.meaning;
  const row = element('tr', { class: entry.kind },
    element('td', { text: String(seq) }),
    element('td', { class: 'kind', text: entry.kind }),
    element('td', { class: 'frame', text: frame ?? '' }),
    element('td', { text: meaning ?? '' }));
  row.hidden = !matches(row);
  let at = entries.length;
  while (at > 0 && entries[at - 1].seq > seq) at -= 1;
  entries.splice(at, 0, { n: seq, ...entry });
  body.insertBefore(row, body.rows[at] ?? null);
  shown.add(seq);
  newest = Math.max(newest, seq);
  while (entries.length > MOST_ROWS) {
    floor = entries.shift().seq;
    shown.delete(floor);
    body.deleteRow(0);
  }
  if (atEnd) scroller.scrollTop = scroller.scrollHeight;
}

export function filterLog(text) {
  filter = text.trim().toLowerCase();
  for (const row of $('log').tBodies[0].rows) row.hidden = !matches(row);
}

export function clearLog() {
  $('log').tBodies[0].replaceChildren();
  entries.length = 0;
  shown.clear();
  floor = newest;
}

// The entries as kept (one JSON object a line), as a file of the browser's.
export function exportLog() {
  const text = entries.map((e) => JSON.stringify(e)).join('\n') + '\n';
  const url = URL.createObjectURL(new Blob([text], { type: 'application/x-ndjson' }));
  const link = Object.assign(document.createElement('a'), { href: url, download: 'tovi-exchanges.jsonl' });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
