'use strict';
// The Reader class: one reader on one serial port, its card, EEPROM, keypad and buzzer, over a
// reader handle of its own, so that any number of readers work at once. Every call of the
// library runs on a worker thread (koffi's asynchronous calls), so that a reader that is slow or
// silent never holds up the event loop.

const koffi = require('koffi');
const { TRACE_FN, library } = require('./library.cjs');
const { results: r } = require('./results.cjs');
const { ToviError, TrailerKeptError, errorOf, refuse } = require('./errors.cjs');
const { bytesOf, hexOf, inRange } = require('./arguments.cjs');
const { bitsWritable, keyBReadable, unwritableParts } = require('./trailer.cjs');

const BLOCK_SIZE = 16;
const KEY_SIZE = 6;
const UID_SIZE = 4;
const TRANSPORT_KEY = Buffer.alloc(KEY_SIZE, 0xff);
const REQUEST_IDLE = 0x26;
const REQUEST_ALL = 0x52;
/** Which of a sector's two keys authenticates, in the built-in virtual reader's values. */
const KeyType = Object.freeze({ A: 0x60, B: 0x61 });

// Room for what a reader may send: 30 EEPROM bytes, 30 keypad characters.
const EEPROM_ROOM = 30;
const PIN_ROOM = 30;
const REPORT_ROOM = 923;
const REPORT_ENCODING = 'gbk'; // the report is code page 936

/** One call of an export on a worker thread. */
function invoke(name, ...args) {
  const fn = library()[name];
  return new Promise((resolve, reject) => {
    fn.async(...args, (error, result) => (error ? reject(error) : resolve(result)));
  });
}

function describe(result) {
  return library().tovi_strerror(result);
}

function keyTypeOf(operation, keyType) {
  if (keyType !== KeyType.A && keyType !== KeyType.B) {
    throw refuse(operation, `key type ${keyType} is neither KeyType.A nor KeyType.B`);
  }
  return keyType;
}

/**
 * The access-condition report of four access bytes (e.g. "FF078069") as text. Needs no port.
 * Throws ToviError TOVI_E_RANGE for bits that are not four bytes, and TOVI_CONTROL_INCONSISTENT
 * for inconsistent bits.
 */
function accessReport(bits) {
  const raw = bytesOf('access report', 'access bits', bits, 4);
  const report = Buffer.alloc(REPORT_ROOM);
  if (library().tovi_CheckControl(hexOf(raw), report) !== r.TOVI_CONTROL_OK) {
    throw new ToviError('access report', r.TOVI_CONTROL_INCONSISTENT, 'TOVI_CONTROL_INCONSISTENT',
      `access bits ${hexOf(raw)} are inconsistent`);
  }
  return new TextDecoder(REPORT_ENCODING).decode(report.subarray(0, report.indexOf(0)));
}

/** The library's version: 10000 x major + 100 x minor + patch. */
function version() {
  return library().tovi_version();
}

// A Reader that is lost without close() frees its handle, and so its port.
const unclosed = new FinalizationRegistry((handle) => library().tovi_reader_close(handle));

class Reader {
  /**
   * A reader on a serial port; open() opens it, exclusively. Calls on one Reader run one after
   * the other, each sequence (login) whole; calls on different Readers run at once.
   * @param {string} port "/dev/ttyUSB0", "COM3", ...
   * @param {{baud?: number}} [options]
   */
  constructor(port, { baud = 9600 } = {}) {
    this.port = port;
    this.baud = baud;
    this._handle = null;
    this._trace = null; // the registered trace callback, while one is set
    this._queue = Promise.resolve();
  }

  get isOpen() {
    return this._handle !== null;
  }

  /** Runs `task` once every call queued before it has ended. */
  _exclusive(task) {
    const run = this._queue.then(task);
    this._queue = run.catch(() => {});
    return run;
  }

  /** Calls tovi_reader_`name` on this reader; ToviError unless it gives TOVI_OK. */
  async _run(operation, name, ...args) {
    if (this._handle === null) {
      throw new ToviError(operation, r.TOVI_E_ARGUMENT, 'TOVI_E_ARGUMENT', 'the reader is not open');
    }
    const result = await invoke(`tovi_reader_${name}`, this._handle, ...args);
    if (result !== r.TOVI_OK) throw errorOf(operation, result, describe);
  }

  // ---- port ----

  /** Opens and configures the port (8N1 at `baud`); ToviError TOVI_E_PORT (absent, or held by
   * another program or Reader) or TOVI_E_PORT_CONFIG when it does not. */
  open() {
    return this._exclusive(async () => {
      if (this._handle !== null) return this;
      const operation = `open ${this.port}`;
      inRange(operation, 'baud', this.baud, 1, 0x7fffffff);
      const handle = [null];
      const result = await invoke('tovi_reader_open', String(this.port), this.baud, handle);
      if (result !== r.TOVI_OK) throw errorOf(operation, result, describe);
      this._handle = handle[0];
      unclosed.register(this, this._handle, this);
      return this;
    });
  }

  /** Closes the port once the calls queued before have ended; a second close does nothing. */
  close() {
    return this._exclusive(async () => {
      if (this._handle === null) return;
      const handle = this._handle;
      this._handle = null;
      unclosed.unregister(this);
      const result = await invoke('tovi_reader_close', handle);
      this._dropTrace();
      if (result !== r.TOVI_OK) throw errorOf(`close ${this.port}`, result, describe);
    });
  }

  /**
   * Calls `listener({ direction, frame, seconds })` for every frame this reader writes and
   * reads: `direction` a TOVI_TRACE_* value, `frame` a Buffer of the bytes on the wire, `seconds`
   * the steady clock's time. null turns it off. The library waits for each call of the
   * listener, so a slow one slows the reader; an error thrown in it is thrown again on its own.
   */
  setTrace(listener) {
    return this._exclusive(async () => {
      if (listener !== null && typeof listener !== 'function') {
        throw refuse('trace', 'the listener must be a function or null');
      }
      let trace = null;
      if (listener !== null) {
        trace = koffi.register((context, direction, frame, length, seconds) => {
          try {
            listener({ direction, frame: Buffer.from(koffi.decode(frame, 'uint8_t', length)), seconds });
          } catch (error) {
            queueMicrotask(() => {
              throw error;
            });
          }
        }, koffi.pointer(TRACE_FN));
      }
      try {
        await this._run('trace', 'set_trace', trace, null);
      } catch (error) {
        if (trace !== null) koffi.unregister(trace);
        throw error;
      }
      this._dropTrace();
      this._trace = trace;
    });
  }

  _dropTrace() {
    if (this._trace !== null) koffi.unregister(this._trace);
    this._trace = null;
  }

  // ---- the card road: request, anticollision, select, key, authentication ----

  async _request(mode) {
    if (mode !== REQUEST_IDLE && mode !== REQUEST_ALL) {
      throw refuse('request', `mode ${mode} is neither 0x26 nor 0x52`);
    }
    await this._run('request', 'request', mode, null);
  }

  async _anticollision() {
    const serial = Buffer.alloc(UID_SIZE);
    await this._run('anticollision', 'anticoll', 0, serial);
    return hexOf(serial);
  }

  async _select(uid) {
    await this._run('select', 'select', bytesOf('select', 'UID', uid, UID_SIZE), null);
  }

  async _loadKey(sector, key, keyType, eeprom) {
    const operation = `load key sector ${sector}`;
    inRange(operation, 'sector', sector, 0, 15);
    const raw = bytesOf(operation, 'key', key, KEY_SIZE);
    const name = eeprom ? 'load_key_eeprom' : 'load_key';
    await this._run(operation, name, keyTypeOf(operation, keyType), sector, raw);
  }

  async _authenticate(sector, uid, keyType, eeprom) {
    const operation = `authenticate sector ${sector}`;
    inRange(operation, 'sector', sector, 0, 15);
    const raw = bytesOf(operation, 'UID', uid, UID_SIZE);
    const name = eeprom ? 'authenticate_eeprom' : 'authenticate';
    await this._run(operation, name, keyTypeOf(operation, keyType), raw, sector);
  }

  async _login(sector, key, keyType) {
    inRange('login', 'sector', sector, 0, 15);
    bytesOf('login', 'key', key, KEY_SIZE);
    keyTypeOf('login', keyType);
    await this._request(REQUEST_IDLE);
    const uid = await this._anticollision();
    await this._select(uid);
    await this._loadKey(sector, key, keyType, false);
    await this._authenticate(sector, uid, keyType, false);
    return uid;
  }

  /** Asks for a card in the field (REQUEST_IDLE or REQUEST_ALL). */
  request(mode = REQUEST_IDLE) {
    return this._exclusive(() => this._request(mode));
  }

  /** The serial number (UID) of the card that answered, as 8 hex digits. */
  anticollision() {
    return this._exclusive(() => this._anticollision());
  }

  /** Selects the card with this UID (8 hex digits, or 4 bytes). */
  select(uid) {
    return this._exclusive(() => this._select(uid));
  }

  /** Request, anticollision and select in one; the UID. */
  findCard(mode = REQUEST_IDLE) {
    return this._exclusive(async () => {
      await this._request(mode);
      const uid = await this._anticollision();
      await this._select(uid);
      return uid;
    });
  }

  /** Loads a 6-byte key for `sector` into the reader's RAM (or its EEPROM key store). */
  loadKey(sector, key, { keyType = KeyType.A, eeprom = false } = {}) {
    return this._exclusive(() => this._loadKey(sector, key, keyType, eeprom));
  }

  /** Authenticates `sector` of the selected card with the loaded key. */
  authenticate(sector, uid, { keyType = KeyType.A, eeprom = false } = {}) {
    return this._exclusive(() => this._authenticate(sector, uid, keyType, eeprom));
  }

  /** The whole road for one sector: find the card, load the key, authenticate; the UID. */
  login(sector, key = TRANSPORT_KEY, keyType = KeyType.A) {
    return this._exclusive(() => this._login(sector, key, keyType));
  }

  // ---- blocks ----

  /** The 16 bytes of block 1-63 of the authenticated sector, as a Buffer. */
  readBlock(block) {
    return this._exclusive(() => this._readBlock(block));
  }

  /** Writes 16 bytes to data block 1-63. A sector trailer (3, 7, ... 63) holds the keys and the
   * access bits, and wrong bytes there lock the sector for good: refused unless allowTrailer;
   * changeKeys and changeAccess are the safe ways. */
  writeBlock(block, data, { allowTrailer = false } = {}) {
    return this._exclusive(() => this._writeBlock(block, data, allowTrailer));
  }

  async _readBlock(block) {
    const operation = `read block ${block}`;
    inRange(operation, 'block', block, 1, 63);
    const data = Buffer.alloc(BLOCK_SIZE);
    await this._run(operation, 'read_block', block, data);
    return data;
  }

  async _writeBlock(block, data, allowTrailer) {
    const operation = `write block ${block}`;
    inRange(operation, 'block', block, 1, 63);
    const raw = bytesOf(operation, 'data', data, BLOCK_SIZE);
    if (block % 4 === 3 && !allowTrailer) {
      throw refuse(operation, 'a sector trailer: use changeKeys or changeAccess');
    }
    await this._run(operation, 'write_block', block, raw);
  }

  // ---- value blocks (the purse) ----

  _valueCall(operation, name, block, amount, what) {
    return this._exclusive(async () => {
      inRange(operation, 'block', block, 1, 63);
      if (block % 4 === 3) throw refuse(operation, 'a sector trailer holds no value');
      inRange(operation, what, amount, 0, 0xffffffff);
      await this._run(operation, name, block, amount);
    });
  }

  /** Formats a data block as a value block holding `value` (0 to 4294967295). */
  initValue(block, value) {
    return this._valueCall(`init value block ${block}`, 'init_value', block, value, 'value');
  }

  /** The value of a value block; ToviError TOVI_E_VALUE_CHECK when the block is none. */
  readValue(block) {
    return this._exclusive(async () => {
      const operation = `read value block ${block}`;
      inRange(operation, 'block', block, 1, 63);
      if (block % 4 === 3) throw refuse(operation, 'a sector trailer holds no value');
      const value = new Uint32Array(1);
      await this._run(operation, 'read_value', block, value);
      return value[0];
    });
  }

  /** Adds `amount`; ToviError TOVI_E_VALUE_RANGE, with nothing written, past 4294967295. */
  addValue(block, amount) {
    return this._valueCall(`add to value block ${block}`, 'add_value', block, amount, 'amount');
  }

  /** Subtracts `amount`; ToviError TOVI_E_VALUE_RANGE, with nothing written, below 0. */
  subtractValue(block, amount) {
    return this._valueCall(`subtract from value block ${block}`, 'decrease_value', block,
      amount, 'amount');
  }

  // ---- keys and access bits ----

  /** TrailerKeptError, before anything is written, when the trailer's access bits do not let
   * `keyType` write the parts in `wanted`: a card would keep them and report success. */
  _refuseUnwritable(operation, trailer, keyType, wanted) {
    const letter = keyType === KeyType.A ? 'A' : 'B';
    const refused = unwritableParts(trailer, letter, wanted);
    if (refused.length > 0) throw new TrailerKeptError(operation, refused, false);
  }

  /** Reads the trailer back after a write and throws TrailerKeptError naming the parts of
   * `wanted` the card kept. A card reads key A as zeros: key A is confirmed by authenticating
   * with it, and so is key B where key A may not read it. */
  async _confirmTrailer(operation, sector, wanted) {
    let uid;
    try {
      uid = await this._login(sector, wanted.subarray(0, 6), KeyType.A);
    } catch (error) {
      if (!(error instanceof ToviError)) throw error;
      throw new TrailerKeptError(operation, ['key A'], true, ['access bits', 'key B']);
    }
    const now = await this._readBlock(sector * 4 + 3);
    const kept = [];
    if (!now.subarray(6, 10).equals(wanted.subarray(6, 10))) kept.push('access bits');
    if (keyBReadable(now.subarray(6, 10))) {
      if (!now.subarray(10).equals(wanted.subarray(10))) kept.push('key B');
    } else {
      try {
        await this._loadKey(sector, wanted.subarray(10), KeyType.B, false);
        await this._authenticate(sector, uid, KeyType.B, false);
      } catch (error) {
        if (!(error instanceof ToviError)) throw error;
        kept.push('key B');
      }
    }
    if (kept.length > 0) throw new TrailerKeptError(operation, kept, true);
  }

  /**
   * Gives `sector` new keys A and B, keeping its access bits; finds and authenticates the card
   * itself with `key`. A failing step rejects with that step's result and its TOVI_STEP_* in
   * `step`. The trailer is read first: when its access bits do not let `keyType` write the
   * keys, TrailerKeptError (written false) with nothing written. After the write the sector is
   * opened with the new keys, and TrailerKeptError names the keys the card kept.
   */
  changeKeys(sector, newKeyA, newKeyB, { key = TRANSPORT_KEY, keyType = KeyType.A } = {}) {
    return this._exclusive(async () => {
      const operation = `change the keys of sector ${sector}`;
      inRange(operation, 'sector', sector, 0, 15);
      const current = bytesOf(operation, 'key', key, KEY_SIZE);
      const a = bytesOf(operation, 'new key A', newKeyA, KEY_SIZE);
      const b = bytesOf(operation, 'new key B', newKeyB, KEY_SIZE);
      keyTypeOf(operation, keyType);
      let trailer = null;
      try {
        await this._login(sector, current, keyType);
        trailer = await this._readBlock(sector * 4 + 3);
      } catch (error) {
        if (!(error instanceof ToviError)) throw error; // the library's own call names the step
      }
      if (trailer !== null) this._refuseUnwritable(operation, trailer, keyType, ['key A', 'key B']);
      const step = new Int32Array(1);
      try {
        await this._run(operation, 'change_keys', keyType, sector, current, a, b, step);
      } catch (error) {
        if (error instanceof ToviError) error.step = step[0];
        throw error;
      }
      let bits = trailer === null ? null : trailer.subarray(6, 10);
      if (bits === null) {
        await this._login(sector, a, KeyType.A);
        bits = (await this._readBlock(sector * 4 + 3)).subarray(6, 10);
      }
      await this._confirmTrailer(operation, sector, Buffer.concat([a, bits, b]));
    });
  }

  /**
   * Writes new access bits into the trailer of `sector` with its keys A and B, which the caller
   * gives, since a card never reads key A back. Inconsistent bits, which block the sector, are
   * refused, and so are bits that leave the access bits unwritable for good unless `force`.
   * `key` (default: key A for KeyType.A, key B for KeyType.B) authenticates. As changeKeys, it
   * refuses what the current bits do not let the key write and reads the trailer back.
   */
  changeAccess(sector, accessBits, keyA, keyB, { key, keyType = KeyType.A, force = false } = {}) {
    return this._exclusive(async () => {
      const operation = `change the access bits of sector ${sector}`;
      inRange(operation, 'sector', sector, 0, 15);
      const bits = bytesOf(operation, 'access bits', accessBits, 4);
      const a = bytesOf(operation, 'key A', keyA, KEY_SIZE);
      const b = bytesOf(operation, 'key B', keyB, KEY_SIZE);
      keyTypeOf(operation, keyType);
      const auth = bytesOf(operation, 'key', key ?? (keyType === KeyType.A ? a : b), KEY_SIZE);
      try {
        accessReport(bits);
      } catch {
        throw refuse(operation, `access bits ${hexOf(bits)} are inconsistent`);
      }
      if (!bitsWritable(bits) && !force) {
        throw refuse(operation, `access bits ${hexOf(bits)} could never be changed again (force)`);
      }
      await this._login(sector, auth, keyType);
      const current = await this._readBlock(sector * 4 + 3);
      this._refuseUnwritable(operation, current, keyType, ['access bits']);
      const trailer = Buffer.concat([a, bits, b]);
      await this._writeBlock(sector * 4 + 3, trailer, true);
      await this._confirmTrailer(operation, sector, trailer);
    });
  }

  // ---- the reader: EEPROM, keypad, buzzer, reset ----

  /** Up to `count` (1-30) bytes of the reader's EEPROM from `address` (0x00-0x7F): what the
   * reader sends. */
  readEeprom(address, count) {
    return this._exclusive(async () => {
      const operation = `read EEPROM ${address}`;
      inRange(operation, 'address', address, 0x00, 0x7f);
      inRange(operation, 'count', count, 1, 30);
      const data = Buffer.alloc(EEPROM_ROOM);
      const length = new Int32Array(1);
      await this._run(operation, 'read_eeprom', address, count, data, data.length, length);
      return data.subarray(0, length[0]);
    });
  }

  /** Writes up to 26 bytes at `address` (0x31-0x7D) of the reader's EEPROM. */
  writeEeprom(address, data) {
    return this._exclusive(async () => {
      const operation = `write EEPROM ${address}`;
      inRange(operation, 'address', address, 0x31, 0x7d);
      if (!(data instanceof Uint8Array) || data.length > 26) {
        throw refuse(operation, 'data must be a Buffer of 26 bytes at most');
      }
      if (address + data.length > 0x80) {
        throw refuse(operation, 'the data runs past the end of the EEPROM (0x7F)');
      }
      await this._run(operation, 'write_eeprom', address, Buffer.from(data), data.length);
    });
  }

  _pin(operation, name) {
    return this._exclusive(async () => {
      const entry = Buffer.alloc(PIN_ROOM);
      const length = new Int32Array(1);
      await this._run(operation, name, entry, entry.length, length);
      return entry.toString('latin1', 0, length[0]);
    });
  }

  /** The PIN typed on the reader's keypad. */
  inputPin() {
    return this._pin('read the PIN', 'input_password');
  }

  /** The confirming re-entry of the PIN; compare it with inputPin's. */
  reinputPin() {
    return this._pin('read the PIN again', 'reinput_password');
  }

  /** The reader's PIN-accepted sound (no reply is read). */
  soundPinOk() {
    return this._exclusive(() => this._run('PIN accepted sound', 'sound_password_ok'));
  }

  /** The reader's PIN-refused sound (no reply is read). */
  soundPinError() {
    return this._exclusive(() => this._run('PIN refused sound', 'sound_password_err'));
  }

  /** Sounds the buzzer; `param` (0-255) is the reader's own measure. */
  beep(param = 10) {
    return this._exclusive(async () => {
      inRange('beep', 'param', param, 0, 255);
      await this._run('beep', 'buzzer', param);
    });
  }

  /** Writes raw bytes to the port after a purge of both queues, for a command of the reader's
   * own; `timeout` ms (plus 8 ms a byte) at most. The number of bytes that went out. */
  writeRaw(bytes, { timeout = 200 } = {}) {
    return this._exclusive(async () => {
      if (!(bytes instanceof Uint8Array)) throw refuse('write raw', 'bytes must be a Buffer');
      inRange('write raw', 'timeout', timeout, 0, 0x7fffffff);
      const length = new Int32Array(1);
      await this._run('write raw', 'write_raw', Buffer.from(bytes), bytes.length, timeout, length);
      return length[0];
    });
  }

  /** Up to `count` raw bytes from the port: the read waits at most 8 x count + `timeout` ms,
   * and ends early after a 10 ms gap once a byte has come. */
  readRaw(count, { timeout = 200 } = {}) {
    return this._exclusive(async () => {
      inRange('read raw', 'count', count, 0, 0x7fffffff);
      inRange('read raw', 'timeout', timeout, 0, 0x7fffffff);
      const buffer = Buffer.alloc(count);
      const length = new Int32Array(1);
      await this._run('read raw', 'read_raw', buffer, count, timeout, length);
      return buffer.subarray(0, length[0]);
    });
  }

  /** Sends the reader its reset command (no reply is read). */
  reset() {
    return this._exclusive(() => this._run('reset', 'reset'));
  }
}

module.exports = {
  BLOCK_SIZE,
  KEY_SIZE,
  TRANSPORT_KEY,
  REQUEST_IDLE,
  REQUEST_ALL,
  KeyType,
  Reader,
  accessReport,
  version,
};
