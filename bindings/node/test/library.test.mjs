// Where the package takes the library from: TOVI_LIBRARY, else the platform's name beside the
// package, else the same name through the system loader. Each case loads it in a process of its
// own, from a copy of the package.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const PACKAGE = fileURLToPath(new URL('..', import.meta.url));
const BUILT = process.env.TOVI_LIBRARY; // this build's libtovi.so.1
const NAME = process.platform === 'win32' ? 'ToviDLL.dll' : 'libtovi.so.1';

let copy;

before(() => {
  assert.ok(BUILT, 'set TOVI_LIBRARY to the library under test');
  copy = fs.mkdtempSync(path.join(os.tmpdir(), 'tovi-node-package-'));
  for (const entry of ['index.cjs', 'index.mjs', 'package.json', 'lib']) {
    fs.cpSync(path.join(PACKAGE, entry), path.join(copy, entry), { recursive: true });
  }
  fs.symlinkSync(path.join(PACKAGE, 'node_modules'), path.join(copy, 'node_modules'));
});

after(() => fs.rmSync(copy, { recursive: true, force: true }));

/** What the copy says in a fresh process with this environment: the library's path, and the
 * first line of an access report made through it. */
function lookUp(environment) {
  const script = `const t = require(${JSON.stringify(copy)});
    console.log(t.libraryPath()); console.log(t.accessReport('FF078069').split('\\n')[0]);`;
  const env = { ...process.env, ...environment };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  return execFileSync(process.execPath, ['-e', script], { env, encoding: 'utf8' }).trim().split('\n');
}

test('TOVI_LIBRARY names the library', () => {
  const moved = path.join(copy, 'elsewhere.so');
  fs.copyFileSync(BUILT, moved);
  try {
    assert.deepEqual(lookUp({ TOVI_LIBRARY: moved }), [moved, 'BLOCK012\uff1a']);
  } finally {
    fs.rmSync(moved);
  }
});

test('without TOVI_LIBRARY the library beside the package comes first', () => {
  const beside = path.join(copy, NAME);
  fs.copyFileSync(BUILT, beside);
  try {
    assert.deepEqual(lookUp({ TOVI_LIBRARY: undefined, LD_LIBRARY_PATH: '/nonexistent' }),
      [beside, 'BLOCK012\uff1a']);
  } finally {
    fs.rmSync(beside);
  }
});

test('with none beside, the system loader finds the name', () => {
  assert.deepEqual(lookUp({ TOVI_LIBRARY: undefined, LD_LIBRARY_PATH: path.dirname(BUILT) }),
    [NAME, 'BLOCK012\uff1a']);
});
