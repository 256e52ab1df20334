// The CommonJS and ES module entry points give the same objects, and every named result of
// tovi.h is there by its name.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const tovi = require('..');

test('import and require give the same objects', async () => {
  const esm = await import('../index.mjs');
  assert.equal(esm.default, tovi);
  const named = Object.keys(esm).filter((name) => name !== 'default').sort();
  assert.deepEqual(named, Object.keys(tovi).sort());
  for (const name of named) assert.equal(esm[name], tovi[name], name);
});

test('every named result of tovi.h has its name and value', () => {
  const header = fs.readFileSync(path.join(__dirname, '../../../include/tovi.h'), 'utf8');
  const named = /^TOVI_(OK|ERR|OPEN|CLOSE|COMM|STEP|CONTROL|E|VERSION|TRACE)(_|$)/;
  const defined = new Map(
    [...header.matchAll(/^#define (TOVI_\w+)[ \t]*(\(?(-?\d+)\)?)?/gm)]
      .filter(([, name]) => named.test(name))
      .map(([, name, , value]) => [name, value === undefined ? undefined : Number(value)]),
  );
  const exported = Object.keys(tovi).filter((name) => named.test(name)).sort();
  assert.deepEqual(exported, [...defined.keys()].sort());
  for (const [name, value] of defined) {
    if (value !== undefined) assert.equal(tovi[name], value, name);
  }
  const { TOVI_VERSION_MAJOR: major, TOVI_VERSION_MINOR: minor, TOVI_VERSION_PATCH: patch } = tovi;
  assert.equal(tovi.TOVI_VERSION_NUMBER, major * 10000 + minor * 100 + patch);
});

test('the type declarations declare every export, and no other', () => {
  const declarations = fs.readFileSync(path.join(__dirname, '../index.d.ts'), 'utf8');
  const declared = [...declarations.matchAll(/^export declare (?:const|class|function) (\w+)/gm)]
    .map(([, name]) => name)
    .sort();
  assert.deepEqual(declared, Object.keys(tovi).sort());
});

test('every export of tovi.def is declared', () => {
  const { PROTOTYPES } = require('../lib/library.cjs');
  const def = fs.readFileSync(path.join(__dirname, '../../../include/tovi.def'), 'utf8');
  const exported = [...def.matchAll(/^\s+(\w+)\s+@\d+/gm)].map(([, name]) => name);
  const declared = PROTOTYPES.map((prototype) => prototype.match(/(\w+)\(/)[1]);
  assert.deepEqual([...declared].sort(), [...exported].sort());
});
