'use strict';
// ToviError: each failed call rejects with one, carrying the library's result and its name.

const { results: r, RESULT_NAMES } = require('./results.cjs');

class ToviError extends Error {
  /**
   * @param {string} operation what was being done
   * @param {number} result what the library gave: a negative TOVI_E_* failure of its own, or
   *   1 to 255, the reader's status byte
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

/** The error for a nonzero result of a tovi_reader_ function; `describe` is tovi_strerror. */
function errorOf(operation, result, describe) {
  return new ToviError(operation, result, RESULT_NAMES.get(result) ?? null, describe(result));
}

/** The error for an argument the binding refuses before anything is sent. */
function refuse(operation, why) {
  return new ToviError(operation, r.TOVI_E_RANGE, 'TOVI_E_RANGE', why);
}

module.exports = { ToviError, TrailerKeptError, errorOf, refuse };
