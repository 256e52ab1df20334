// Types of the tovi package (the CommonJS entry point; index.d.mts gives the same to import).
/// <reference types="node" />

/** Key data: a Buffer (or Uint8Array) of its size, or hex text ("FFFFFFFFFFFF", "FF FF ..."). */
export type Bytes = Uint8Array | string;

export declare const BLOCK_SIZE: 16;
export declare const KEY_SIZE: 6;
/** The key of a new card, six 0xFF bytes. */
export declare const TRANSPORT_KEY: Buffer;
export declare const REQUEST_IDLE: 0x26;
export declare const REQUEST_ALL: 0x52;

/** Which of a sector's two keys authenticates, in the built-in virtual reader's values. */
export declare const KeyType: Readonly<{ A: 0x60; B: 0x61 }>;
export type KeyType = 0x60 | 0x61;

/** A failed call. */
export declare class ToviError extends Error {
  name: 'ToviError' | 'TrailerKeptError';
  /** What was being done, e.g. "read block 4". */
  operation: string;
  /** The number the library gave: a negative TOVI_E_* failure of its own, 1 to 255 the
   * reader's status byte; TOVI_STEP_WRITE for a TrailerKeptError, TOVI_CONTROL_INCONSISTENT
   * for an access report of inconsistent bits. */
  result: number;
  /** Its name in tovi.h ("TOVI_E_NO_REPLY", "TOVI_E_PORT", ...), or null for a status byte of
   * the reader itself. */
  code: string | null;
  /** The reader's own status byte, or null when the library gave the result. */
  readonly status: number | null;
  /** The failing step of a trailer update (TOVI_STEP_LOAD_KEY ... TOVI_STEP_WRITE), or null. */
  step: number | null;
}

/** A trailer change the card would not take, or did not take, whole (step TOVI_STEP_WRITE). */
export declare class TrailerKeptError extends ToviError {
  name: 'TrailerKeptError';
  step: 7;
  /** The parts the card kept. */
  kept: TrailerPart[];
  /** False when it was refused before the write: the access bits do not let the key write. */
  written: boolean;
  /** The parts no read could show. */
  unconfirmed: TrailerPart[];
}

export type TrailerPart = 'key A' | 'access bits' | 'key B';

export interface ReaderOptions {
  /** Bits per second, 8N1; 9600 by default. */
  baud?: number;
}

/** A frame the reader wrote or read. */
export interface TraceFrame {
  /** TOVI_TRACE_REQUEST, TOVI_TRACE_REPLY, TOVI_TRACE_BAD_REPLY, TOVI_TRACE_RAW_WRITE or
   * TOVI_TRACE_RAW_READ. */
  direction: 1 | 2 | 3 | 4 | 5;
  /** The bytes as on the wire (a request ends in ETX). */
  frame: Buffer;
  /** The steady clock's time: compare the values, they are no time of day. */
  seconds: number;
}

export interface KeyOptions {
  keyType?: KeyType;
  /** The reader's EEPROM key store instead of its RAM. */
  eeprom?: boolean;
}

/**
 * A reader on a serial port, on a reader handle of its own: any number of readers work at once.
 * Every method runs its library calls on a worker thread and resolves when they are done, or
 * rejects with a ToviError. Calls on one reader run one after the other. Arguments out of range
 * are refused (TOVI_E_RANGE) before anything is sent.
 */
export declare class Reader {
  constructor(port: string, options?: ReaderOptions);
  readonly port: string;
  readonly baud: number;
  readonly isOpen: boolean;

  /** Opens and configures the port, exclusively; rejects with TOVI_E_PORT or
   * TOVI_E_PORT_CONFIG. */
  open(): Promise<this>;
  /** Closes the port once the calls queued before have ended; a second close does nothing. */
  close(): Promise<void>;
  /** Every frame this reader writes and reads goes to `listener`; null turns it off. */
  setTrace(listener: ((frame: TraceFrame) => void) | null): Promise<void>;

  /** Asks for a card in the field (REQUEST_IDLE or REQUEST_ALL). */
  request(mode?: 0x26 | 0x52): Promise<void>;
  /** The UID of the card that answered, as 8 hex digits. */
  anticollision(): Promise<string>;
  select(uid: Bytes): Promise<void>;
  /** Request, anticollision and select in one; the UID. */
  findCard(mode?: 0x26 | 0x52): Promise<string>;
  loadKey(sector: number, key: Bytes, options?: KeyOptions): Promise<void>;
  authenticate(sector: number, uid: Bytes, options?: KeyOptions): Promise<void>;
  /** Find the card, load the key, authenticate the sector; the UID. */
  login(sector: number, key?: Bytes, keyType?: KeyType): Promise<string>;

  /** The 16 bytes of block 1-63 of the authenticated sector. */
  readBlock(block: number): Promise<Buffer>;
  /** Writes 16 bytes; a sector trailer (3, 7, ... 63) only with allowTrailer. */
  writeBlock(block: number, data: Bytes, options?: { allowTrailer?: boolean }): Promise<void>;

  /** New keys A and B for a sector, its access bits kept; `key` (the transport key by default)
   * authenticates. Rejects with TrailerKeptError for keys the card would keep, or kept. */
  changeKeys(sector: number, newKeyA: Bytes, newKeyB: Bytes,
    options?: { key?: Bytes; keyType?: KeyType }): Promise<void>;
  /** New access bits with both keys; refuses inconsistent bits, and bits that could never be
   * changed again unless `force`. Rejects with TrailerKeptError for parts the card kept. */
  changeAccess(sector: number, accessBits: Bytes, keyA: Bytes, keyB: Bytes,
    options?: { key?: Bytes; keyType?: KeyType; force?: boolean }): Promise<void>;

  initValue(block: number, value: number): Promise<void>;
  readValue(block: number): Promise<number>;
  addValue(block: number, amount: number): Promise<void>;
  subtractValue(block: number, amount: number): Promise<void>;

  /** Up to `count` (1-30) bytes of the reader's EEPROM from `address` (0x00-0x7F). */
  readEeprom(address: number, count: number): Promise<Buffer>;
  /** Up to 26 bytes at `address` (0x31-0x7D). */
  writeEeprom(address: number, data: Uint8Array): Promise<void>;
  inputPin(): Promise<string>;
  reinputPin(): Promise<string>;
  soundPinOk(): Promise<void>;
  soundPinError(): Promise<void>;
  beep(param?: number): Promise<void>;
  reset(): Promise<void>;
  /** Raw bytes out, after a purge of both queues; the number that went out. */
  writeRaw(bytes: Uint8Array, options?: { timeout?: number }): Promise<number>;
  /** Up to `count` raw bytes in, within 8 x count + timeout ms. */
  readRaw(count: number, options?: { timeout?: number }): Promise<Buffer>;
}

/** The access-condition report of four access bytes as text (no port needed). Throws a
 * ToviError: TOVI_ERR_RANGE for no four bytes, TOVI_CONTROL_INCONSISTENT for bad bits. */
export declare function accessReport(bits: Bytes): string;

/** The library's version: 10000 x major + 100 x minor + patch. */
export declare function version(): number;

/** Where the library is taken from: TOVI_LIBRARY, else beside the package, else the name. */
export declare function libraryPath(): string;

export declare const TOVI_OK: 0;
export declare const TOVI_ERR_SEND: 17;
export declare const TOVI_ERR_REPLY: 18;
export declare const TOVI_ERR_RANGE: 33;
export declare const TOVI_ERR_VALUE_CHECK: 34;
export declare const TOVI_ERR_VALUE_RANGE: 35;
export declare const TOVI_OPEN_OK: 0;
export declare const TOVI_OPEN_FAILED: 1;
export declare const TOVI_OPEN_CONFIG_FAILED: 2;
export declare const TOVI_CLOSE_OK: 1;
export declare const TOVI_CLOSE_FAILED: 0;
export declare const TOVI_CLOSE_NOT_OPEN: -1;
export declare const TOVI_COMM_FAILED: -1;
export declare const TOVI_STEP_LOAD_KEY: 1;
export declare const TOVI_STEP_REQUEST: 2;
export declare const TOVI_STEP_ANTICOLL: 3;
export declare const TOVI_STEP_SELECT: 4;
export declare const TOVI_STEP_AUTH: 5;
export declare const TOVI_STEP_READ: 6;
export declare const TOVI_STEP_WRITE: 7;
export declare const TOVI_CONTROL_OK: 0;
export declare const TOVI_CONTROL_INCONSISTENT: 1;
export declare const TOVI_VERSION_MAJOR: 1;
export declare const TOVI_VERSION_MINOR: 0;
export declare const TOVI_VERSION_PATCH: 0;
export declare const TOVI_VERSION_NUMBER: 10000;
export declare const TOVI_E_ARGUMENT: -1;
export declare const TOVI_E_PORT: -2;
export declare const TOVI_E_PORT_CONFIG: -3;
export declare const TOVI_E_IO: -4;
export declare const TOVI_E_SEND: -5;
export declare const TOVI_E_NO_REPLY: -6;
export declare const TOVI_E_BROKEN_REPLY: -7;
export declare const TOVI_E_SHORT_REPLY: -8;
export declare const TOVI_E_OVERFLOW: -9;
export declare const TOVI_E_RANGE: -10;
export declare const TOVI_E_VALUE_CHECK: -11;
export declare const TOVI_E_VALUE_RANGE: -12;
export declare const TOVI_E_CLOSE: -13;
export declare const TOVI_E_MEMORY: -14;
export declare const TOVI_E_ACCESS_BITS: -15;
export declare const TOVI_TRACE_REQUEST: 1;
export declare const TOVI_TRACE_REPLY: 2;
export declare const TOVI_TRACE_BAD_REPLY: 3;
export declare const TOVI_TRACE_RAW_WRITE: 4;
export declare const TOVI_TRACE_RAW_READ: 5;
