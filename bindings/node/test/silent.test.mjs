// A reader that never answers: each call gives its error in the reader's reply time, and the
// event loop runs on meanwhile, since the calls block a worker thread and not the loop.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Reader, TOVI_E_NO_REPLY } from '../index.mjs';
import { startSilentPort } from './support/sim.mjs';

test('a silent reader gives TOVI_E_NO_REPLY while a timer keeps ticking', async () => {
  const silent = await startSilentPort();
  const reader = await new Reader(silent.port).open();
  let ticks = 0;
  const timer = setInterval(() => ticks++, 5);
  try {
    const started = performance.now();
    const calls = [reader.request(), reader.anticollision(), reader.inputPin(), reader.login(1)];
    // Nothing has run yet on this thread: every call is on its way, none is done.
    assert.equal(ticks, 0);
    const outcomes = await Promise.allSettled(calls);
    const elapsed = performance.now() - started;
    for (const outcome of outcomes) {
      assert.equal(outcome.status, 'rejected');
      assert.equal(outcome.reason.code, 'TOVI_E_NO_REPLY', outcome.reason.message);
      assert.equal(outcome.reason.result, TOVI_E_NO_REPLY);
    }
    // Six exchanges of at least 56 ms each went unanswered; a timer every 5 ms ran between
    // them. A call that held the loop would have let it tick not once before its error.
    assert.ok(elapsed >= 6 * 50, `the calls took ${elapsed} ms`);
    assert.ok(ticks >= 3, `the timer ticked ${ticks} times in ${elapsed} ms`);
  } finally {
    clearInterval(timer);
    await reader.close();
    await silent.stop();
  }
});
