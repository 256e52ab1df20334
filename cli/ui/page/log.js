// The log of exchanges: every request and reply frame with its meaning (the virtual reader
// shows its frames; with a real port the library's calls and their results), newest last. It
// keeps enough for a whole-card read with a dictionary, can be filtered, cleared and exported.
import { $, element } from './dom.js';

// As many as the server keeps: a whole-card read that tries every key of the default
// dictionary on every sector is about 7,700 frames.
const MOST_ROWS = 10000;
let count = 0;
let filter = '';
const entries = [];

function matches(row) {
  return !filter || row.textContent.toLowerCase().includes(filter);
}

export function appendLog(entry) {
  const body = $('log').tBodies[0];
  const scroller = body.closest('.log-scroll');
  const atEnd = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 4;
  count += 1;
  const frame = entry.kind === 'call' ? entry.what : entry.frame;
  const meaning = entry.kind === 'call' ? entry.result : entry.meaning;
  entries.push({ n: count, ...entry });
  const row = element('tr', { class: entry.kind },
    element('td', { text: String(count) }),
    element('td', { class: 'kind', text: entry.kind }),
    element('td', { class: 'frame', text: frame ?? '' }),
    element('td', { text: meaning ?? '' }));
  row.hidden = !matches(row);
  body.append(row);
  while (body.rows.length > MOST_ROWS) body.deleteRow(0);
  while (entries.length > MOST_ROWS) entries.shift();
  if (atEnd) scroller.scrollTop = scroller.scrollHeight;
}

export function filterLog(text) {
  filter = text.trim().toLowerCase();
  for (const row of $('log').tBodies[0].rows) row.hidden = !matches(row);
}

export function clearLog() {
  $('log').tBodies[0].replaceChildren();
  entries.length = 0;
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
