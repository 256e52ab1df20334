'use strict';
// What a sector trailer's access bits let each key write, as the library's tovi_access_rights
// gives it: a card takes a trailer write part by part and keeps, with no word, the parts the
// key may not write.

const { library } = require('./library.cjs');

// tovi.h's TOVI_RIGHT_* flags: key A's low, key B's the same flags 16 bits up.
const RIGHT_KEY_A_WRITE = 0x0020;
const RIGHT_BITS_WRITE = 0x0080;
const RIGHT_KEY_B_WRITE = 0x0200;
const KEY_B_SHIFT = 16;
const KEY_B_READABLE = 0x40000000;
const TRAILER_IN_SECTOR = 3;
/** Each part of a trailer, with the right to write it. */
const PARTS = [
  ['key A', RIGHT_KEY_A_WRITE],
  ['access bits', RIGHT_BITS_WRITE],
  ['key B', RIGHT_KEY_B_WRITE],
];

/** The library's rights over the trailer under four access bytes; null when they are
 * inconsistent (a card blocks such a sector). */
function trailerRights(bits) {
  const rights = [0];
  const result = library().tovi_access_rights(Buffer.from(bits.subarray(0, 4)), TRAILER_IN_SECTOR, rights);
  return result === 0 ? rights[0] : null;
}

/** Whether some key may still write the access bits after these are written. */
function bitsWritable(bits) {
  const rights = trailerRights(bits);
  return rights !== null && (rights & (RIGHT_BITS_WRITE | (RIGHT_BITS_WRITE << KEY_B_SHIFT))) !== 0;
}

/** Whether key A may read key B under these bits: key B is data then, and reads as itself. */
function keyBReadable(bits) {
  const rights = trailerRights(bits);
  return rights !== null && (rights & KEY_B_READABLE) !== 0;
}

/** The parts of `wanted` that the trailer's access bits do not let key `letter` write; none
 * when the bits are inconsistent, which leaves the decision to the card. */
function unwritableParts(trailer, letter, wanted) {
  const rights = trailerRights(trailer.subarray(6, 10));
  if (rights === null) return [];
  const mine = letter === 'B' ? rights >>> KEY_B_SHIFT : rights & 0xffff;
  return PARTS.filter(([part, right]) => wanted.includes(part) && (mine & right) === 0).map(([part]) => part);
}

module.exports = { bitsWritable, keyBReadable, trailerRights, unwritableParts };
