// The log of exchanges: every request and reply frame with its meaning (the virtual reader
// shows its frames; with a real port the library's calls and their results), newest last.
import { $, element } from './dom.js';

const MOST_ROWS = 400;
let count = 0;

export function appendLog(entry) {
  const body = $('log').tBodies[0];
  const scroller = body.closest('.log-scroll');
  const atEnd = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 4;
  count += 1;
  const frame = entry.kind === 'call' ? entry.what : entry.frame;
  const meaning = entry.kind === 'call' ? entry.result : entry.meaning;
  body.append(element('tr', { class: entry.kind },
    element('td', { text: String(count) }),
    element('td', { class: 'kind', text: entry.kind }),
    element('td', { class: 'frame', text: frame ?? '' }),
    element('td', { text: meaning ?? '' })));
  while (body.rows.length > MOST_ROWS) body.deleteRow(0);
  if (atEnd) scroller.scrollTop = scroller.scrollHeight;
}
