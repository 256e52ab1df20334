// Keys and access bits through the Reader: a change the card takes whole, and each way a card
// keeps parts of a trailer write while it reports the write as done.
import assert from 'node:assert/strict';
import { afterEach, beforeEach, test } from 'node:test';

import { KeyType, Reader, TrailerKeptError, TRANSPORT_KEY, TOVI_STEP_AUTH, TOVI_STEP_WRITE } from '../index.mjs';
import { startSim } from './support/sim.mjs';

const KEY_A = Buffer.from('A0A1A2A3A4A5', 'hex');
const KEY_B = Buffer.from('B0B1B2B3B4B5', 'hex');
const OTHER = Buffer.from('E0E1E2E3E4E5', 'hex');
const CODE_101 = 'F7878069'; // trailer code 101: key B writes the access bits only, nobody the keys

let sim;
let reader;

beforeEach(async () => {
  sim = await startSim();
  reader = await new Reader(sim.port).open();
});

afterEach(async () => {
  await reader.close();
  await sim.stop();
});

test('new keys open the sector and the old key no longer does', async () => {
  await reader.changeKeys(1, KEY_A, KEY_B);
  await assert.rejects(reader.login(1), { code: null, result: 0x03 });
  await reader.login(1, KEY_A);
  assert.deepEqual(await reader.readBlock(4), Buffer.alloc(16));
  // The transport key no longer authenticates: the card's status, at the step that failed.
  await assert.rejects(reader.changeKeys(1, KEY_A, KEY_B), { code: null, result: 0x03, step: TOVI_STEP_AUTH });
});

test('an access change keeps the keys it is given', async () => {
  await reader.changeAccess(2, '7F078869', KEY_A, KEY_B, { key: TRANSPORT_KEY });
  await reader.login(2, KEY_A);
  const trailer = await reader.readBlock(11);
  assert.equal(trailer.subarray(6, 10).toString('hex').toUpperCase(), '7F078869');
  assert.deepEqual(trailer.subarray(0, 6), Buffer.alloc(6)); // a card never reads key A back
  await reader.login(2, KEY_B, KeyType.B);
  assert.deepEqual(await reader.readBlock(8), Buffer.alloc(16));
});

test('bits that block the sector or lock the trailer for good are refused', async () => {
  const sent = sim.requests();
  await assert.rejects(reader.changeAccess(1, 'FF078169', KEY_A, KEY_B), { code: 'TOVI_E_RANGE' });
  await assert.rejects(reader.changeAccess(1, '77878869', KEY_A, KEY_B), { code: 'TOVI_E_RANGE' });
  assert.equal(sim.requests(), sent);
});

const NOT_WHOLE = [
  {
    name: 'keys nobody may write: refused before the write',
    change: (r) => r.changeKeys(1, OTHER, OTHER, { key: KEY_B, keyType: KeyType.B }),
    kept: ['key A', 'key B'], written: false, unconfirmed: [], bitsAfter: CODE_101,
  },
  {
    name: 'bits key A may not write: refused before the write',
    change: (r) => r.changeAccess(1, '7F078869', KEY_A, KEY_B, { key: KEY_A }),
    kept: ['access bits'], written: false, unconfirmed: [], bitsAfter: CODE_101,
  },
  {
    name: 'the bits are taken, a key B other than the card\'s is kept',
    change: (r) => r.changeAccess(1, '7F078869', KEY_A, OTHER, { key: KEY_B, keyType: KeyType.B }),
    kept: ['key B'], written: true, unconfirmed: [], bitsAfter: '7F078869',
  },
  {
    name: 'a key A other than the card\'s is kept, and nothing opens the sector to read it',
    change: (r) => r.changeAccess(1, '7F078869', OTHER, KEY_B, { key: KEY_B, keyType: KeyType.B }),
    kept: ['key A'], written: true, unconfirmed: ['access bits', 'key B'], bitsAfter: '7F078869',
  },
];

for (const { name, change, kept, written, unconfirmed, bitsAfter } of NOT_WHOLE) {
  test(`a trailer change the card does not take whole: ${name}`, async () => {
    await reader.changeAccess(1, CODE_101, KEY_A, KEY_B, { key: TRANSPORT_KEY });
    await assert.rejects(change(reader), (error) => {
      assert.ok(error instanceof TrailerKeptError, String(error));
      assert.deepEqual([error.kept, error.written, error.unconfirmed], [kept, written, unconfirmed]);
      assert.deepEqual([error.code, error.step], ['TOVI_STEP_WRITE', TOVI_STEP_WRITE]);
      assert.equal(error.message.includes('written in part'), written);
      return true;
    });
    // The card holds its old keys and the bits expected.
    await reader.login(1, KEY_A);
    assert.equal((await reader.readBlock(7)).subarray(6, 10).toString('hex').toUpperCase(), bitsAfter);
    await reader.login(1, KEY_B, KeyType.B);
  });
}
