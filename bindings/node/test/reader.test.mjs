// The Node package against the virtual reader: each area of the card and the reader, the
// arguments refused before anything is sent, and the errors a host must be able to tell apart.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { afterEach, beforeEach, test } from 'node:test';

import {
  KeyType,
  Reader,
  ToviError,
  TRANSPORT_KEY,
  TOVI_CONTROL_INCONSISTENT,
  TOVI_E_RANGE,
  TOVI_E_ARGUMENT,
  TOVI_E_PORT,
  TOVI_E_VALUE_CHECK,
  TOVI_E_VALUE_RANGE,
  TOVI_TRACE_REPLY,
  TOVI_TRACE_REQUEST,
  accessReport,
} from '../index.mjs';
import { UID, startSim } from './support/sim.mjs';

const GOLDEN = new URL('../../../tests/layouts/golden/', import.meta.url);
const KEY_A = Buffer.from('A0A1A2A3A4A5', 'hex');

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

/** Asserts that `promise` rejects with a ToviError of this code and result. */
async function rejectsWith(promise, code, result) {
  await assert.rejects(promise, (error) => {
    assert.ok(error instanceof ToviError, `not a ToviError: ${error}`);
    assert.equal(error.code, code, error.message);
    assert.equal(error.result, result, error.message);
    return true;
  });
}

test('the card road finds the card and a block round-trips', async () => {
  assert.equal(await reader.login(1), UID);
  assert.deepEqual(await reader.readBlock(4), Buffer.alloc(16));
  await reader.writeBlock(4, Buffer.from('Hello, Node.js!\x01'));
  assert.equal((await reader.readBlock(4)).toString('latin1'), 'Hello, Node.js!\x01');
  await reader.writeBlock(5, '00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF');
  assert.equal((await reader.readBlock(5)).toString('hex'), '00112233445566778899aabbccddeeff');
});

test('the value purse counts and refuses what would leave its range', async () => {
  await reader.login(1);
  await reader.initValue(5, 100);
  await reader.addValue(5, 25);
  await reader.subtractValue(5, 10);
  assert.equal(await reader.readValue(5), 115);
  await rejectsWith(reader.subtractValue(5, 116), 'TOVI_E_VALUE_RANGE', TOVI_E_VALUE_RANGE);
  await rejectsWith(reader.addValue(5, 0xffffffff), 'TOVI_E_VALUE_RANGE', TOVI_E_VALUE_RANGE);
  assert.equal(await reader.readValue(5), 115);
  await reader.initValue(6, 0xffffffff);
  assert.equal(await reader.readValue(6), 0xffffffff);
  await reader.writeBlock(6, Buffer.from('not a purse, no!'));
  await rejectsWith(reader.readValue(6), 'TOVI_E_VALUE_CHECK', TOVI_E_VALUE_CHECK);
});

test("a status of the reader itself has no name and is the error's status", async () => {
  await rejectsWith(reader.login(1, KEY_A), null, 0x03);
  await assert.rejects(reader.login(1, KEY_A), { status: 0x03, message: /0x03/ });
  await assert.rejects(reader.readBlock(4), (error) => error.status === 0x01); // the card is idle
  assert.equal(await reader.login(1), UID);
  await reader.loadKey(1, TRANSPORT_KEY, { keyType: KeyType.B });
  await reader.authenticate(1, UID, { keyType: KeyType.B });
});

test('the access report is the text of the golden report, and bad bits are refused', () => {
  const golden = fs.readFileSync(new URL('FF078069.bin', GOLDEN));
  const text = new TextDecoder('gbk').decode(golden.subarray(0, golden.indexOf(0)));
  assert.equal(accessReport('FF078069'), text);
  assert.equal(accessReport(Buffer.from('ff078069', 'hex')), text);
  assert.ok(text.startsWith('BLOCK012\uff1a')); // the full-width colon of code page 936
  assert.throws(() => accessReport('FF078169'), { code: 'TOVI_CONTROL_INCONSISTENT', result: TOVI_CONTROL_INCONSISTENT });
  assert.throws(() => accessReport('FF07'), { code: 'TOVI_E_RANGE', result: TOVI_E_RANGE });
});

test('EEPROM, keypad, buzzer and reset', async () => {
  await reader.writeEeprom(0x40, Buffer.from([0x01, 0x02, 0xfe]));
  assert.deepEqual(await reader.readEeprom(0x40, 3), Buffer.from([0x01, 0x02, 0xfe]));
  assert.equal(await reader.inputPin(), '2580');
  assert.equal(await reader.reinputPin(), '2580');
  await rejectsWith(reader.inputPin(), null, 0x0c); // no entry left on the keypad
  await reader.soundPinOk();
  await reader.soundPinError();
  await reader.beep(20);
  await reader.reset();
});

test('calls made at once on one reader run one after the other', async () => {
  const [uid, block, value] = await Promise.all([
    reader.login(1),
    reader.readBlock(4),
    reader.initValue(5, 7).then(() => reader.readValue(5)),
  ]);
  assert.deepEqual([uid, block, value], [UID, Buffer.alloc(16), 7]);
});

// Each would reach the card or the reader with a wrong meaning, or write what cannot be undone:
// refused before anything is sent.
const REFUSED = [
  ['read block 0', (r) => r.readBlock(0)],
  ['read block 64', (r) => r.readBlock(64)],
  ['read block 260', (r) => r.readBlock(260)],
  ['read block 4.5', (r) => r.readBlock(4.5)],
  ['read block "4"', (r) => r.readBlock('4')],
  ['write 15 bytes', (r) => r.writeBlock(4, Buffer.alloc(15))],
  ['write a trailer', (r) => r.writeBlock(7, Buffer.alloc(16))],
  ['write no hex', (r) => r.writeBlock(4, 'zz'.repeat(16))],
  ['write an odd hex text', (r) => r.writeBlock(4, '0'.repeat(31))],
  ['load key sector 16', (r) => r.loadKey(16, TRANSPORT_KEY)],
  ['short key', (r) => r.loadKey(1, 'FFFF')],
  ['key type 2', (r) => r.loadKey(1, TRANSPORT_KEY, { keyType: 2 })],
  ['request mode 0x27', (r) => r.request(0x27)],
  ['value in a trailer', (r) => r.initValue(3, 1)],
  ['negative value', (r) => r.initValue(4, -1)],
  ['value past 32 bits', (r) => r.initValue(4, 2 ** 32)],
  ['amount past 32 bits', (r) => r.addValue(4, 2 ** 32)],
  ['EEPROM address 0x80', (r) => r.readEeprom(0x80, 1)],
  ['EEPROM read of 31', (r) => r.readEeprom(0x00, 31)],
  ['EEPROM write below 0x31', (r) => r.writeEeprom(0x30, Buffer.from('x'))],
  ['EEPROM write past the end', (r) => r.writeEeprom(0x7d, Buffer.from('xyzw'))],
  ['EEPROM write of 27 bytes', (r) => r.writeEeprom(0x31, Buffer.alloc(27))],
  ['buzzer 256', (r) => r.beep(256)],
  ['UID of 3 bytes', (r) => r.select('C0FFEE')],
];

test('arguments out of range are refused before anything is sent', async () => {
  await reader.login(1);
  for (const [name, call] of REFUSED) {
    const sent = sim.requests();
    await assert.rejects(call(reader), { code: 'TOVI_E_RANGE', result: TOVI_E_RANGE }, name);
    assert.equal(sim.requests(), sent, `${name}: something was sent`);
  }
  assert.deepEqual(await reader.readBlock(4), Buffer.alloc(16)); // the session is still there
});

test('a port is held by one reader: a second is refused until the first is closed', async () => {
  const second = new Reader(sim.port);
  await rejectsWith(second.open(), 'TOVI_E_PORT', TOVI_E_PORT);
  await reader.close();
  const sent = sim.requests();
  await rejectsWith(reader.readBlock(4), 'TOVI_E_ARGUMENT', TOVI_E_ARGUMENT); // closed: nothing sent
  assert.equal(sim.requests(), sent);
  await second.open();
  try {
    assert.equal(await second.login(1), UID);
  } finally {
    await second.close();
  }
});

test('a port that does not exist is refused', async () => {
  await reader.close();
  await rejectsWith(new Reader('/dev/tovi-no-such-port').open(), 'TOVI_E_PORT', TOVI_E_PORT);
});

test('a trace gives every frame on the wire, until it is turned off', async () => {
  const frames = [];
  await reader.setTrace((traced) => frames.push(traced));
  await reader.login(1);
  await reader.readBlock(4);
  await reader.setTrace(null);
  await reader.readBlock(4);
  const requests = frames.filter((f) => f.direction === TOVI_TRACE_REQUEST);
  const replies = frames.filter((f) => f.direction === TOVI_TRACE_REPLY);
  assert.equal(requests.length, replies.length);
  assert.equal(requests.at(-1).frame.toString('latin1'), '60460104\x03'); // read block 4
  assert.equal(replies.at(-1).frame.toString('latin1'), `600010${'00'.repeat(16)}\x03`);
  assert.equal(frames.length, 2 * requests.length); // nothing after the trace went off
  for (let i = 1; i < frames.length; i++) assert.ok(frames[i].seconds >= frames[i - 1].seconds);
  await assert.rejects(reader.setTrace('no function'), { code: 'TOVI_E_RANGE' });
});
