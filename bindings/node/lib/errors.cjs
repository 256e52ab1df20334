'use strict';
// ToviError: each failed call rejects with one, carrying the library's result and its name.

const { results: r, RESULT_NAMES } = require('./results.cjs');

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
  }

  /** The reader's own status byte, or null when the library gave the result. */
  get status() {
    return this.code === null ? this.result : null;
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

module.exports = { ToviError, errorOf, check, refuse };
