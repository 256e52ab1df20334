// The workbench's server: JSON calls under /api/ and the event stream. The address tovi ui
// printed carries a one-time code in its fragment; the page trades it at once for a session
// secret kept in this tab (sessionStorage belongs to this origin, so to this port alone) and
// sends it in a header on every call. No cookie: every port of 127.0.0.1 would see it.

import { forgetReader, forThisReader, withReader } from './readers.js';

const HEADER = 'X-Tovi-Session';
const KEY = 'tovi-session';
let secret = null;

// The session of this tab: from the address's code, or kept from before a reload. Resolves to
// an error text when there is none.
export async function startSession() {
  const code = /^#code=([0-9a-f]{64})$/.exec(location.hash)?.[1];
  // The code leaves the address bar (and the history entry) before anything else happens.
  if (location.hash) history.replaceState(null, '', location.pathname);
  if (code) {
    const response = await fetch('/api/session', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ code }),
    });
    if (response.ok) {
      sessionStorage.setItem(KEY, (await response.json()).session);
      forgetReader();  // a new session starts on reader 1
    } else if (!sessionStorage.getItem(KEY)) {
      return 'This address was used already or has expired. Press Enter where tovi ui runs for a new one.';
    }
  }
  secret = sessionStorage.getItem(KEY);
  return secret ? null : 'No session: open the address that tovi ui printed (press Enter where it runs for a new one).';
}

function headers(extra = {}) {
  return { ...extra, [HEADER]: secret ?? '' };
}

export async function post(path, body) {
  const response = await fetch(withReader(path), {
    method: 'POST',
    headers: headers({ 'Content-Type': 'application/json' }),
    body: JSON.stringify(body ?? {}),
  });
  return answer(response);
}

export async function get(path) {
  return answer(await fetch(withReader(path), { headers: headers() }));
}

// A file's bytes as they are, for the server to parse with the tool's own readers.
export async function send(path, file) {
  const response = await fetch(withReader(path), { method: 'POST', headers: headers(), body: await file.arrayBuffer() });
  return answer(response);
}

// A download: fetched with the session, then handed to the browser as a file of the server's name.
export async function download(path) {
  const response = await fetch(withReader(path), { headers: headers() });
  if (!response.ok) return answer(response);
  const name = /filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') ?? '')?.[1] ?? 'card';
  const url = URL.createObjectURL(await response.blob());
  const link = Object.assign(document.createElement('a'), { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  return { status: response.status, ok: true, doc: { name } };
}

// Told what a call's answer says beside its result: the reader's port opened again, or a
// change on the card that the --card file could not keep.
let noticeHandler = () => {};
export function onNotice(handler) {
  noticeHandler = handler;
}

async function answer(response) {
  let doc;
  try {
    doc = await response.json();
  } catch {
    doc = { error: `${response.status} ${response.statusText}` };
  }
  if (doc?.reopened) noticeHandler(`${doc.reopened}: the reader is back`, false);
  if (doc?.save_problem) noticeHandler(`Written on the card, but not kept in the card file: ${doc.save_problem}`, true);
  return { status: response.status, ok: response.ok, doc };
}

// The event stream over fetch, so that it carries the session header as every call does; it
// comes back after a broken connection. `onLost` hears when the server is gone or refuses;
// `handlers.open` each time the stream (re)opens.
export function listen(handlers, onLost) {
  const run = async () => {
    for (;;) {
      try {
        const response = await fetch('/api/events', { headers: headers() });
        if (response.status === 403) return onLost?.('the workbench no longer knows this page: open a new address');
        if (response.ok) {
          handlers.open?.();  // what happened while the stream was away is fetched again
          await readEvents(response.body, handlers);
        }
      } catch {
        // the connection broke: try again below
      }
      onLost?.('the connection to tovi ui was lost; trying again');
      await new Promise((resolve) => { setTimeout(resolve, 2000); });
    }
  };
  run();
}

async function readEvents(body, handlers) {
  const reader = body.pipeThrough(new TextDecoderStream()).getReader();
  let pending = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    pending += value;
    let end;
    while ((end = pending.indexOf('\n\n')) >= 0) {
      const block = pending.slice(0, end);
      pending = pending.slice(end + 2);
      let name = 'message';
      let data = '';
      for (const line of block.split('\n')) {
        if (line.startsWith('event: ')) name = line.slice(7);
        else if (line.startsWith('data: ')) data += line.slice(6);
      }
      if (!data) continue;
      const event = JSON.parse(data);
      if (forThisReader(name, event) && handlers[name]) handlers[name](event);
    }
  }
}
