// The reader this tab works with, when tovi ui drives several: every call names it
// (?reader=N), events of the others are left out of this page, and a picker above the card
// switches. The choice is this tab's (sessionStorage), reset by a new session.

const KEY = 'tovi-reader';
const labels = new Map();  // reader number -> its name
const busy = new Map();    // reader number -> what it is busy with, '' when idle

export function chosenReader() {
  return Number(sessionStorage.getItem(KEY)) || 1;
}

export function forgetReader() {
  sessionStorage.removeItem(KEY);
}

// `path` with the chosen reader: the server sends a call without one to reader 1.
export function withReader(path) {
  return `${path}${path.includes('?') ? '&' : '?'}reader=${chosenReader()}`;
}

// Whether an event is about the chosen reader; every event passes here, so that the picker
// shows what the other readers are busy with.
export function forThisReader(name, data) {
  const reader = data?.reader ?? 1;
  if (name === 'busy') {
    busy.set(reader, data.busy ?? '');
    label(reader);
  }
  return reader === chosenReader();
}

function optionText(reader) {
  const doing = busy.get(reader);
  return `${reader}: ${labels.get(reader)}${doing ? ` (busy: ${doing})` : ''}`;
}

function label(reader) {
  const option = document.querySelector(`#reader-choice option[value="${reader}"]`);
  if (option) option.textContent = optionText(reader);
}

// The picker, from /api/state's `readers`; hidden while there is one reader. A switch loads
// the page again on the other reader: its card, file, log and busy state are its own.
export function setupReaderPicker(readers) {
  const choice = document.getElementById('reader-choice');
  const pick = document.getElementById('reader-pick');
  if (!choice || !pick || !Array.isArray(readers)) return;
  choice.replaceChildren();
  for (const reader of readers) {
    labels.set(reader.id, reader.name);
    if (!busy.has(reader.id)) busy.set(reader.id, reader.busy);
    const option = document.createElement('option');
    option.value = String(reader.id);
    option.textContent = optionText(reader.id);
    choice.append(option);
  }
  choice.value = String(chosenReader());
  pick.hidden = readers.length < 2;
  choice.onchange = () => {
    sessionStorage.setItem(KEY, choice.value);
    location.reload();
  };
}
