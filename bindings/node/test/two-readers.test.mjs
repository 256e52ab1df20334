// Two readers at once, each on a handle of its own: their transactions interleave and each
// gets its own card, and a reader that blocks does not hold up the other.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Reader } from '../index.mjs';
import { startSilentPort, startSim } from './support/sim.mjs';

/** A whole transaction on one reader: the UID, a block written and read back, a purse. */
async function transaction(reader, text, amount) {
  const uid = await reader.login(1);
  await reader.writeBlock(4, Buffer.from(text.padEnd(16, '.')));
  await reader.initValue(5, amount);
  await reader.addValue(5, 1);
  return [uid, (await reader.readBlock(4)).toString('latin1'), await reader.readValue(5)];
}

test('two readers run their transactions at once, each on its own card', async () => {
  const sims = await Promise.all([startSim({ uid: '11111111' }), startSim({ uid: '22222222' })]);
  const readers = await Promise.all(sims.map((sim) => new Reader(sim.port).open()));
  try {
    const [first, second] = await Promise.all([
      transaction(readers[0], 'first reader', 100),
      transaction(readers[1], 'second reader', 200),
    ]);
    assert.deepEqual(first, ['11111111', 'first reader....', 101]);
    assert.deepEqual(second, ['22222222', 'second reader...', 201]);
    // Nothing crossed over: each card still holds its own block.
    assert.equal((await readers[0].readBlock(4)).toString('latin1'), 'first reader....');
  } finally {
    await Promise.all(readers.map((reader) => reader.close()));
    await Promise.all(sims.map((sim) => sim.stop()));
  }
});

test('a reader blocked in a long read does not hold up another', async () => {
  const silent = await startSilentPort();
  const sim = await startSim();
  const blocked = await new Reader(silent.port).open();
  const other = await new Reader(sim.port).open();
  try {
    let readDone = false;
    // Nothing comes on the silent line: the read waits out its whole 3 s.
    const read = blocked.readRaw(1, { timeout: 3000 }).then((bytes) => {
      readDone = true;
      return bytes;
    });
    const result = await transaction(other, 'meanwhile', 7);
    assert.equal(readDone, false, 'the other reader waited for the blocked one');
    assert.deepEqual(result, ['C0FFEE42', 'meanwhile.......', 8]);
    assert.equal((await read).length, 0);
  } finally {
    await blocked.close();
    await other.close();
    await silent.stop();
    await sim.stop();
  }
});
