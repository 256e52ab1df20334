// Fixtures: a tovi-sim virtual reader on a pseudo-terminal of its own, and a pseudo-terminal no
// reader answers on. TOVI_SIM names the tovi-sim program and TOVI_LIBRARY the library under
// test; ctest sets both.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const UID = 'C0FFEE42';
export const PINS = ['2580', '2580'];

/** A tovi-sim process, unpaced, whose trace (every request it took) is kept in a file. */
export async function startSim({ uid = UID, options = [] } = {}) {
  const program = process.env.TOVI_SIM;
  if (!program) throw new Error('set TOVI_SIM to the tovi-sim program');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tovi-node-'));
  const port = path.join(work, 'reader');
  const traceFile = path.join(work, 'trace.txt');
  const trace = fs.openSync(traceFile, 'w');
  const args = ['--link', port, '--uid', uid, '--unpaced', '--trace', ...options];
  for (const pin of PINS) args.push('--pin', pin);
  const child = spawn(program, args, { stdio: ['ignore', trace, trace] });
  fs.closeSync(trace);
  const exited = once(child, 'exit');
  const deadline = Date.now() + 20000;
  while (!fs.existsSync(port)) {
    if (child.exitCode !== null || Date.now() > deadline) {
      child.kill();
      throw new Error(`tovi-sim did not come up: ${fs.readFileSync(traceFile, 'utf8')}`);
    }
    await sleep(20);
  }
  return {
    port,
    /** How many requests the reader has taken so far. */
    requests: () =>
      fs.readFileSync(traceFile, 'utf8').split('\n').filter((line) => line.startsWith('->')).length,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await exited;
      }
      fs.rmSync(work, { recursive: true, force: true });
    },
  };
}

/** A pseudo-terminal that no reader answers on, held open by a small Python process. */
export async function startSilentPort() {
  const holder = spawn('python3', ['-c', [
    'import os, pty, sys',
    'master, slave = pty.openpty()',
    'print(os.ttyname(slave), flush=True)',
    'sys.stdin.read()',
  ].join('\n')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [line] = await once(holder.stdout, 'data');
  return {
    port: line.toString().trim(),
    async stop() {
      holder.stdin.end();
      if (holder.exitCode === null) await once(holder, 'exit');
    },
  };
}
