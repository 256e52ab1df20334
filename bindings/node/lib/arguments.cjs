'use strict';
// Checking arguments before anything is sent, and the hex text the exports take and give.

const { refuse } = require('./errors.cjs');

/** `value` (a Buffer, a Uint8Array or hex text, spaces and colons allowed) as exactly `size`
 * bytes; ToviError TOVI_E_RANGE otherwise. */
function bytesOf(operation, what, value, size) {
  let raw = value;
  if (typeof value === 'string') {
    const text = value.replace(/[\s:]/g, '');
    if (!/^([0-9A-Fa-f]{2})*$/.test(text)) throw refuse(operation, `${what} is not hex text: ${JSON.stringify(value)}`);
    raw = Buffer.from(text, 'hex');
  }
  if (!(raw instanceof Uint8Array)) throw refuse(operation, `${what} must be a Buffer or hex text`);
  if (raw.length !== size) throw refuse(operation, `${what} must be ${size} bytes, not ${raw.length}`);
  return Buffer.from(raw);
}

/** Bytes as the upper-case hex text the exports take. */
function hexOf(bytes) {
  return Buffer.from(bytes).toString('hex').toUpperCase();
}

/** `value` when it is an integer from `low` to `high`; ToviError TOVI_E_RANGE otherwise. */
function inRange(operation, what, value, low, high) {
  if (!Number.isInteger(value) || value < low || value > high) {
    throw refuse(operation, `${what} ${value} is outside ${low}-${high}`);
  }
  return value;
}

module.exports = { bytesOf, hexOf, inRange };
