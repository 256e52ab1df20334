// The workbench's server: JSON calls under /api/ and the event stream. Every call carries the
// session cookie (set by the address tovi ui printed) and, being same-origin, the page's Origin.

export async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body ?? {}),
  });
  return answer(response);
}

export async function get(path) {
  return answer(await fetch(path));
}

// A file's bytes as they are, for the server to parse with the tool's own readers.
export async function send(path, file) {
  const response = await fetch(path, { method: 'POST', body: await file.arrayBuffer() });
  return answer(response);
}

async function answer(response) {
  let doc;
  try {
    doc = await response.json();
  } catch {
    doc = { error: `${response.status} ${response.statusText}` };
  }
  return { status: response.status, ok: response.ok, doc };
}

export function listen(handlers) {
  const source = new EventSource('/api/events');
  for (const [name, handler] of Object.entries(handlers)) {
    source.addEventListener(name, (event) => handler(JSON.parse(event.data)));
  }
  return source;
}
