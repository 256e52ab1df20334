'use strict';
// What a sector trailer's access bits let each key write: a card takes a trailer write part by
// part and keeps, with no word, the parts the key may not write.

const PARTS = ['key A', 'access bits', 'key B'];
// Under each trailer access code (C1 C2 C3), which key ("A", "B") may write key A, the access
// bits, key B.
const WRITERS = new Map([
  [0b000, ['A', '', 'A']],
  [0b001, ['A', 'A', 'A']],
  [0b010, ['', '', '']],
  [0b011, ['B', 'B', 'B']],
  [0b100, ['B', '', 'B']],
  [0b101, ['', 'B', '']],
  [0b110, ['', '', '']],
  [0b111, ['', '', '']],
]);
/** Trailer codes under which the access bits can still be written. */
const ACCESS_BITS_WRITABLE = new Set([0b001, 0b011, 0b101]);
/** Trailer codes under which key A may read key B: it is data then, and reads as itself. */
const KEY_B_READABLE = new Set([0b000, 0b001, 0b010]);

/** C1 C2 C3 of the trailer (block 3 of the sector) from the four access bytes. */
function trailerAccessCode(bits) {
  const c1 = (bits[1] >> 7) & 1;
  const c2 = (bits[2] >> 3) & 1;
  const c3 = (bits[2] >> 7) & 1;
  return (c1 << 2) | (c2 << 1) | c3;
}

/** The parts of `wanted` that the trailer's access bits do not let key `letter` write. */
function unwritableParts(trailer, letter, wanted) {
  const writers = WRITERS.get(trailerAccessCode(trailer.subarray(6, 10)));
  return PARTS.filter((part, index) => wanted.includes(part) && !writers[index].includes(letter));
}

module.exports = { ACCESS_BITS_WRITABLE, KEY_B_READABLE, trailerAccessCode, unwritableParts };
