'use strict';
// ToviError: each failed call rejects with one, carrying the library's result and its name.

const { results: r, RESULT_NAMES, STEP_NAMES } = require('./results.cjs');

const MEANINGS = new Map([
  [r.TOVI_ERR_SEND, 'the request was not written whole, or no port is open'],
  [r.TOVI_ERR_REPLY, 'no valid reply from the reader'],
  [r.TOVI_ERR_RANGE, 'argument out of range, nothing sent'],
  [r.TOVI_ERR_VALUE_CHECK, 'the block failed the value block checks'],
  [r.TOVI_ERR_VALUE_RANGE, 'the value would leave 0 to 4294967295'],
]);

class ToviError extends Error {
  /**
   * @param {string} operation what was being done
   * @param {number} result what the library returned
   * @param {string|null} code its name in tovi.h, null for a status byte of the reader itself
   * @param {string} meaning
   */
  constructor(operation, result, code, meaning) {
    super(`${operation}: ${meaning} (${code ? `${code}, ${result}` : result})`);
    this.name = 'ToviError';
    this.operation = operation;
    this.result = result;
    this.code = code;
    /** The failing step of a trailer update (TOVI_STEP_*), or null. */
    this.step = null;
  }

  /** The reader's own status byte, or null when the library gave the result. */
  get status() {
    return this.code === null ? this.result : null;
  }
}

/**
 * A trailer change the card would not take, or did not take, whole. `kept` names the parts the
 * card kept ("key A", "access bits", "key B"); `written` is false when the change was refused
 * before the write, because the sector's access bits do not let the key write them;
 * `unconfirmed` names the parts no read could show. Its step is TOVI_STEP_WRITE.
 */
class TrailerKeptError extends ToviError {
  constructor(operation, kept, written, unconfirmed = []) {
    const parts = kept.join(' and ');
    let meaning = written
      ? `written in part: the card kept its ${parts}`
      : `the sector's access bits do not let the key write ${parts}; nothing written`;
    if (unconfirmed.length > 0) meaning += `; not confirmed: ${unconfirmed.join(' and ')}`;
    super(operation, r.TOVI_STEP_WRITE, 'TOVI_STEP_WRITE', meaning);
    this.name = 'TrailerKeptError';
    this.step = r.TOVI_STEP_WRITE;
    this.kept = kept;
    this.written = written;
    this.unconfirmed = unconfirmed;
  }
}

/** The error for a nonzero result of a card or reader command. */
function errorOf(operation, result) {
  if (MEANINGS.has(result)) {
    return new ToviError(operation, result, RESULT_NAMES.get(result), MEANINGS.get(result));
  }
  const hex = result.toString(16).toUpperCase().padStart(2, '0');
  return new ToviError(operation, result, null, `the reader refused with status 0x${hex}`);
}

/** Throws the error for `result` unless it is TOVI_OK. */
function check(operation, result) {
  if (result !== r.TOVI_OK) throw errorOf(operation, result);
}

/** The error for an argument the binding refuses before anything is sent. */
function refuse(operation, why) {
  return new ToviError(operation, r.TOVI_ERR_RANGE, 'TOVI_ERR_RANGE', why);
}

/** The error for a trailer update that failed at one step (TOVI_STEP_LOAD_KEY ... _WRITE). */
function stepError(operation, step) {
  const error = new ToviError(operation, step, STEP_NAMES.get(step) ?? null, 'failed');
  error.step = step;
  return error;
}

module.exports = { ToviError, TrailerKeptError, errorOf, check, refuse, stepError };
