// The access rights come from the library: tovi_access_rights over a few cases of the card's
// table, and the binding's trailer decisions for every trailer access code follow it.
const assert = require('node:assert/strict');
const { test } = require('node:test');

const { library } = require('../lib/library.cjs');
const { bitsWritable, keyBReadable, unwritableParts } = require('../lib/trailer.cjs');
const tovi = require('..');

const PARTS = ['key A', 'access bits', 'key B'];

/** Trailer bytes 6 to 9 for the codes of blocks 0, 1, 2 and the trailer, laid out here:
 * byte 6 !C2 !C1, byte 7 C1 !C3, byte 8 C3 C2. */
function accessBytes(codes) {
  let c1 = 0;
  let c2 = 0;
  let c3 = 0;
  codes.forEach((code, block) => {
    c1 |= ((code >> 2) & 1) << block;
    c2 |= ((code >> 1) & 1) << block;
    c3 |= (code & 1) << block;
  });
  const not = (nibble) => ~nibble & 0xf;
  return Buffer.from([(not(c2) << 4) | not(c1), (c1 << 4) | not(c3), (c3 << 4) | c2, 0x69]);
}

function rightsOf(bits, block) {
  const rights = [0];
  const result = library().tovi_access_rights(bits, block, rights);
  return { result, rights: rights[0] };
}

test('tovi_access_rights gives each key its rights over a few blocks of the table', () => {
  const CASES = [
    // The transport configuration: both keys do all to data, key A writes the trailer.
    { bits: Buffer.from('FF078069', 'hex'), block: 0, rights: 0x000f000f | 0x40000000 },
    { bits: Buffer.from('FF078069', 'hex'), block: 3, rights: 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x40000000 },
    // Code 110 in block 1: read and decrement with either key, write and increment with key B.
    { bits: accessBytes([0, 6, 0, 3]), block: 1, rights: 0x9 | (0xf << 16) },
    // Trailer code 011: key A reads the access bits; key B writes all and reads the bits.
    { bits: accessBytes([0, 0, 0, 3]), block: 3, rights: 0x40 | ((0x20 | 0x40 | 0x80 | 0x200) << 16) },
    // Code 111 gives nothing to anyone.
    { bits: accessBytes([7, 7, 7, 3]), block: 2, rights: 0 },
  ];
  for (const { bits, block, rights } of CASES) {
    assert.deepEqual(rightsOf(bits, block), { result: tovi.TOVI_OK, rights }, `${bits.toString('hex')} block ${block}`);
  }
});

test('tovi_access_rights refuses inconsistent bits and blocks outside the sector', () => {
  assert.equal(rightsOf(Buffer.from('FF078169', 'hex'), 0).result, tovi.TOVI_E_ACCESS_BITS);
  assert.equal(rightsOf(Buffer.from('FF078069', 'hex'), 4).result, tovi.TOVI_E_RANGE);
  assert.equal(rightsOf(Buffer.from('FF078069', 'hex'), -1).result, tovi.TOVI_E_RANGE);
});

// The card's rules: under each trailer code, which key may write key A, the access bits, key B.
const WRITERS = [
  ['A', '', 'A'],
  ['A', 'A', 'A'],
  ['', '', ''],
  ['B', 'B', 'B'],
  ['B', '', 'B'],
  ['', 'B', ''],
  ['', '', ''],
  ['', '', ''],
];

test('for every trailer code the binding refuses what the library denies', () => {
  WRITERS.forEach((writers, code) => {
    const bits = accessBytes([0, 0, 0, code]);
    const trailer = Buffer.concat([Buffer.alloc(6), bits, Buffer.alloc(6)]);
    for (const letter of ['A', 'B']) {
      const expected = PARTS.filter((part, index) => !writers[index].includes(letter));
      assert.deepEqual(unwritableParts(trailer, letter, PARTS), expected, `code ${code} key ${letter}`);
    }
    assert.equal(bitsWritable(bits), [1, 3, 5].includes(code), `code ${code}`);
    assert.equal(keyBReadable(bits), [0, 1, 2].includes(code), `code ${code}`);
  });
});
