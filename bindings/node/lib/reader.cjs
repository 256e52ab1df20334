'use strict';
// The Reader class: one reader on one serial port, its card, EEPROM, keypad and buzzer. Every
// call of the library runs on a worker thread (koffi's asynchronous calls), so that a reader
// that is slow or silent never holds up the event loop.

const { library } = require('./library.cjs');
const { results: r } = require('./results.cjs');
const { ToviError, TrailerKeptError, check, refuse, stepError } = require('./errors.cjs');
const { ACCESS_BITS_WRITABLE, KEY_B_READABLE, trailerAccessCode, unwritableParts } = require('./trailer.cjs');
const { bytesOf, hexOf, textOf, inRange } = require('./arguments.cjs');

const BLOCK_SIZE = 16;
const KEY_SIZE = 6;
const TRANSPORT_KEY = Buffer.alloc(KEY_SIZE, 0xff);
const REQUEST_IDLE = 0x26;
const REQUEST_ALL = 0x52;
/** Which of a sector's two keys authenticates, in the built-in virtual reader's values. */
const KeyType = Object.freeze({ A: 0x60, B: 0x61 });

// The room tovi.h gives each output.
const SERIAL_ROOM = 9;
const BLOCK_ROOM = 33;
const PIN_ROOM = 31;
const EEPROM_ROOM = 61;
const REPORT_ROOM = 923;
const REPORT_ENCODING = 'gbk'; // the report is code page 936

// The library drives one port per process: the Reader that holds it.
let portOwner = null;

/** One call of an export on a worker thread. */
function invoke(name, ...args) {
  const fn = library()[name];
  return new Promise((resolve, reject) => {
    fn.async(...args, (error, result) => (error ? reject(error) : resolve(result)));
  });
}

function keyTypeOf(operation, keyType) {
  if (keyType !== KeyType.A && keyType !== KeyType.B) {
    throw refuse(operation, `key type ${keyType} is neither KeyType.A nor KeyType.B`);
  }
  return keyType;
}

/**
 * The access-condition report of four access bytes (e.g. "FF078069") as text. Needs no port.
 * Throws ToviError TOVI_ERR_RANGE for bits that are not four bytes, and TOVI_CONTROL_INCONSISTENT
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

class Reader {
  /**
   * A reader on a serial port; open() opens it. The library drives one port per process, so one
   * Reader is open at a time. Its calls run one after the other, each sequence (login) whole.
   * @param {string} port "/dev/ttyUSB0", "COM3", ...
   * @param {{baud?: number}} [options]
   */
  constructor(port, { baud = 9600 } = {}) {
    this.port = port;
    this.baud = baud;
    this._open = false;
    this._queue = Promise.resolve();
  }

  get isOpen() {
    return this._open;
  }

  /** Runs `task` once every call queued before it has ended. */
  _exclusive(task) {
    const run = this._queue.then(task);
    this._queue = run.catch(() => {});
    return run;
  }

  async _run(operation, name, ...args) {
    if (!this._open) throw new ToviError(operation, r.TOVI_ERR_SEND, 'TOVI_ERR_SEND', 'the reader is not open');
    check(operation, await invoke(name, ...args));
  }

  // ---- port ----

  /** Opens and configures the port (8N1 at `baud`); ToviError TOVI_OPEN_FAILED or
   * TOVI_OPEN_CONFIG_FAILED when it does not. */
  open() {
    return this._exclusive(async () => {
      if (this._open) return this;
      const operation = `open ${this.port}`;
      if (portOwner !== null) {
        throw new ToviError(operation, r.TOVI_OPEN_FAILED, 'TOVI_OPEN_FAILED',
          `the port ${portOwner.port} is still open in another Reader; close it first`);
      }
      portOwner = this; // held while the open runs, so that a second open waits for no one
      const result = await invoke('OpenComm', String(this.port), this.baud | 0);
      if (result === r.TOVI_OPEN_OK) {
        this._open = true;
        return this;
      }
      if (result === r.TOVI_OPEN_CONFIG_FAILED) await invoke('CloseComm'); // it stays open otherwise
      portOwner = null;
      if (result === r.TOVI_OPEN_CONFIG_FAILED) {
        throw new ToviError(operation, result, 'TOVI_OPEN_CONFIG_FAILED',
          `the port opened but refused its settings at ${this.baud} baud`);
      }
      throw new ToviError(operation, result, 'TOVI_OPEN_FAILED', 'the port did not open');
    });
  }

  /** Closes the port once the calls queued before have ended; a second close does nothing. */
  close() {
    return this._exclusive(async () => {
      if (!this._open) return;
      this._open = false;
      await invoke('CloseComm');
      portOwner = null;
    });
  }

  // ---- the card road: request, anticollision, select, key, authentication ----

  async _request(mode) {
    if (mode !== REQUEST_IDLE && mode !== REQUEST_ALL) {
      throw refuse('request', `mode ${mode} is neither 0x26 nor 0x52`);
    }
    await this._run('request', 'tovi_request_2', mode);
  }

  async _anticollision() {
    const serial = Buffer.alloc(SERIAL_ROOM);
    await this._run('anticollision', 'tovi_anticoll', 0, serial);
    return textOf(serial);
  }

  async _select(uid) {
    await this._run('select', 'tovi_select', hexOf(bytesOf('select', 'UID', uid, 4)));
  }

  async _loadKey(sector, key, keyType, eeprom) {
    const operation = `load key sector ${sector}`;
    inRange(operation, 'sector', sector, 0, 15);
    const raw = bytesOf(operation, 'key', key, KEY_SIZE);
    const name = eeprom ? 'tovi_load_keyE2' : 'tovi_load_key';
    await this._run(operation, name, keyTypeOf(operation, keyType), sector, hexOf(raw));
  }

  async _authenticate(sector, uid, keyType, eeprom) {
    const operation = `authenticate sector ${sector}`;
    inRange(operation, 'sector', sector, 0, 15);
    const raw = bytesOf(operation, 'UID', uid, 4);
    const name = eeprom ? 'tovi_authenticationE2' : 'tovi_authentication';
    await this._run(operation, name, keyTypeOf(operation, keyType), hexOf(raw), sector);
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
    const data = Buffer.alloc(BLOCK_ROOM);
    await this._run(operation, 'tovi_read', block, data);
    return Buffer.from(textOf(data), 'hex');
  }

  async _writeBlock(block, data, allowTrailer) {
    const operation = `write block ${block}`;
    inRange(operation, 'block', block, 1, 63);
    const raw = bytesOf(operation, 'data', data, BLOCK_SIZE);
    if (block % 4 === 3 && !allowTrailer) {
      throw refuse(operation, 'a sector trailer: use changeKeys or changeAccess');
    }
    await this._run(operation, 'tovi_write', block, hexOf(raw));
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
    return this._valueCall(`init value block ${block}`, 'tovi_initValue', block, value, 'value');
  }

  /** The value of a value block; ToviError TOVI_ERR_VALUE_CHECK when the block is none. */
  readValue(block) {
    return this._exclusive(async () => {
      const operation = `read value block ${block}`;
      inRange(operation, 'block', block, 1, 63);
      if (block % 4 === 3) throw refuse(operation, 'a sector trailer holds no value');
      const value = new Uint32Array(1);
      await this._run(operation, 'tovi_readValue', block, value);
      return value[0];
    });
  }

  /** Adds `amount`; ToviError TOVI_ERR_VALUE_RANGE, with nothing written, past 4294967295. */
  addValue(block, amount) {
    return this._valueCall(`add to value block ${block}`, 'tovi_addValue', block, amount, 'amount');
  }

  /** Subtracts `amount`; ToviError TOVI_ERR_VALUE_RANGE, with nothing written, below 0. */
  subtractValue(block, amount) {
    return this._valueCall(`subtract from value block ${block}`, 'tovi_decreaseValue', block,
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
    if (KEY_B_READABLE.has(trailerAccessCode(now.subarray(6, 10)))) {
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
   * itself with `key`. A failing step rejects with its TOVI_STEP_* code. The trailer is read
   * first: when its access bits do not let `keyType` write the keys, TrailerKeptError (written
   * false) with nothing written. After the write the sector is opened with the new keys, and
   * TrailerKeptError names the keys the card kept.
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
      if (!this._open) throw new ToviError(operation, r.TOVI_ERR_SEND, 'TOVI_ERR_SEND', 'the reader is not open');
      const step = await invoke('tovi_changecardkey', keyType, sector, hexOf(current), hexOf(a), hexOf(b));
      if (step !== r.TOVI_OK) throw stepError(operation, step);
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
      if (!ACCESS_BITS_WRITABLE.has(trailerAccessCode(bits)) && !force) {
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

  /** Up to `count` (1-30) bytes of the reader's EEPROM from `address` (0x00-0x7F). */
  readEeprom(address, count) {
    return this._exclusive(async () => {
      const operation = `read EEPROM ${address}`;
      inRange(operation, 'address', address, 0x00, 0x7f);
      inRange(operation, 'count', count, 1, 30);
      const data = Buffer.alloc(EEPROM_ROOM);
      await this._run(operation, 'tovi_readE2', address, count, data);
      return Buffer.from(textOf(data), 'hex');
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
      await this._run(operation, 'tovi_writeE2', address, data.length, hexOf(data));
    });
  }

  _pin(operation, name) {
    return this._exclusive(async () => {
      const pin = Buffer.alloc(PIN_ROOM);
      await this._run(operation, name, pin);
      return textOf(pin);
    });
  }

  /** The PIN typed on the reader's keypad. */
  inputPin() {
    return this._pin('read the PIN', 'tovi_InputPassword');
  }

  /** The confirming re-entry of the PIN; compare it with inputPin's. */
  reinputPin() {
    return this._pin('read the PIN again', 'tovi_ReInputPassword');
  }

  /** The reader's PIN-accepted sound (no reply is read). */
  soundPinOk() {
    return this._exclusive(() => this._run('PIN accepted sound', 'tovi_SoundPasswordOK'));
  }

  /** The reader's PIN-refused sound (no reply is read). */
  soundPinError() {
    return this._exclusive(() => this._run('PIN refused sound', 'tovi_SoundPasswordERR'));
  }

  /** Sounds the buzzer; `param` (0-255) is the reader's own measure. */
  beep(param = 10) {
    return this._exclusive(async () => {
      inRange('beep', 'param', param, 0, 255);
      await this._run('beep', 'Buzzer', param);
    });
  }

  /** Sends the reader its reset command (no reply is read). */
  reset() {
    return this._exclusive(() => this._run('reset', 'tovi_Reset'));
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
};
