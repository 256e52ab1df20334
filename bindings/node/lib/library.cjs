'use strict';
// Finding and loading the shared library, and the prototypes of its exports.

const fs = require('node:fs');
const path = require('node:path');
const koffi = require('koffi');

const DEFAULT_NAME = process.platform === 'win32' ? 'ToviDLL.dll' : 'libtovi.so.1';
// The x86 DLL uses __stdcall; everywhere else the platform's one C convention.
const CALL = process.platform === 'win32' ? '__stdcall ' : '';

// Every export, as declared in tovi.h. Output texts go to Buffers (uint8_t *), which the
// callers size with the rooms tovi.h gives.
const PROTOTYPES = [
  'int OpenComm(const char *port, int baud)',
  'int CloseComm()',
  'int Read_Comm(uint8_t *buffer, int count, int timeout)',
  'int Write_Comm(const uint8_t *buffer, int count, int timeout)',
  'void BCDtoASC(const uint8_t *bytes, uint8_t *text, int count)',
  'int ASCtoBCD(const char *text, uint8_t *bytes, int count)',
  'int tovi_request_2(int mode)',
  'int tovi_anticoll(int mode, uint8_t *serial)',
  'int tovi_select(const char *serial)',
  'int tovi_load_key(int mode, int sector, const char *key)',
  'int tovi_load_keyE2(int mode, int sector, const char *key)',
  'int tovi_authentication(int mode, const char *serial, int sector)',
  'int tovi_authenticationE2(int mode, const char *serial, int sector)',
  'int tovi_read(int block, uint8_t *data)',
  'int tovi_write(int block, const char *data)',
  'int tovi_readE2(int address, int count, uint8_t *data)',
  'int tovi_writeE2(int address, int count, const char *data)',
  'int tovi_Reset()',
  'int Buzzer(int param)',
  'int tovi_InputPassword(uint8_t *password)',
  'int tovi_ReInputPassword(uint8_t *password)',
  'int tovi_SoundPasswordOK()',
  'int tovi_SoundPasswordERR()',
  'int tovi_initValue(int block, unsigned int value)',
  'int tovi_readValue(int block, uint32_t *value)',
  'int tovi_addValue(int block, unsigned int amount)',
  'int tovi_decreaseValue(int block, unsigned int amount)',
  'int tovi_changecardkey(int mode, int sector, const char *key, const char *keyA, const char *keyB)',
  'int tovi_CheckControl(const char *control, uint8_t *report)',
  'int tovi_ChangeCardControl(int mode, int sector, const char *key, const char *control)',
];

/** Where the library is taken from: TOVI_LIBRARY if set, else the platform's name, found beside
 * this package first and then where the system loader looks. */
function libraryPath() {
  const override = process.env.TOVI_LIBRARY;
  if (override) return override;
  const beside = path.join(__dirname, '..', DEFAULT_NAME);
  return fs.existsSync(beside) ? beside : DEFAULT_NAME;
}

/** Loads the library and declares every export: { name: koffi function }. Throws when the
 * library cannot be loaded or lacks an export. */
function load(file = libraryPath()) {
  const library = koffi.load(file);
  const functions = {};
  for (const prototype of PROTOTYPES) {
    const declared = library.func(prototype.replace(/^(\w+) /, `$1 ${CALL}`));
    functions[declared.info.name] = declared;
  }
  return functions;
}

let loaded = null;

/** The library, loaded on first use. */
function library() {
  if (loaded === null) loaded = load();
  return loaded;
}

module.exports = { DEFAULT_NAME, PROTOTYPES, libraryPath, load, library };
