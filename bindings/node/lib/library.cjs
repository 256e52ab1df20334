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
  // The reader handles: any number of readers, card data as bytes, one result space.
  'int tovi_version()',
  'const char *tovi_strerror(int result)',
  'int tovi_reader_open(const char *port, int baud, _Out_ tovi_reader **reader)',
  'int tovi_reader_close(tovi_reader *reader)',
  'int tovi_reader_set_trace(tovi_reader *reader, tovi_trace_fn *trace, void *context)',
  'int tovi_reader_request(tovi_reader *reader, int mode, uint8_t *atqa)',
  'int tovi_reader_anticoll(tovi_reader *reader, int mode, uint8_t *serial)',
  'int tovi_reader_select(tovi_reader *reader, const uint8_t *serial, uint8_t *sak)',
  'int tovi_reader_load_key(tovi_reader *reader, int mode, int sector, const uint8_t *key)',
  'int tovi_reader_load_key_eeprom(tovi_reader *reader, int mode, int sector, const uint8_t *key)',
  'int tovi_reader_authenticate(tovi_reader *reader, int mode, const uint8_t *serial, int sector)',
  'int tovi_reader_authenticate_eeprom(tovi_reader *reader, int mode, const uint8_t *serial, int sector)',
  'int tovi_reader_read_block(tovi_reader *reader, int block, uint8_t *data)',
  'int tovi_reader_write_block(tovi_reader *reader, int block, const uint8_t *data)',
  'int tovi_reader_read_eeprom(tovi_reader *reader, int address, int count, uint8_t *data, int room, int32_t *length)',
  'int tovi_reader_write_eeprom(tovi_reader *reader, int address, const uint8_t *data, int count)',
  'int tovi_reader_init_value(tovi_reader *reader, int block, unsigned int value)',
  'int tovi_reader_read_value(tovi_reader *reader, int block, uint32_t *value)',
  'int tovi_reader_add_value(tovi_reader *reader, int block, unsigned int amount)',
  'int tovi_reader_decrease_value(tovi_reader *reader, int block, unsigned int amount)',
  'int tovi_reader_change_keys(tovi_reader *reader, int mode, int sector, const uint8_t *key, const uint8_t *key_a, const uint8_t *key_b, int32_t *step)',
  'int tovi_reader_change_access(tovi_reader *reader, int mode, int sector, const uint8_t *key, const uint8_t *access, int32_t *step)',
  'int tovi_reader_reset(tovi_reader *reader)',
  'int tovi_reader_buzzer(tovi_reader *reader, int param)',
  'int tovi_reader_input_password(tovi_reader *reader, uint8_t *entry, int room, int32_t *length)',
  'int tovi_reader_reinput_password(tovi_reader *reader, uint8_t *entry, int room, int32_t *length)',
  'int tovi_reader_sound_password_ok(tovi_reader *reader)',
  'int tovi_reader_sound_password_err(tovi_reader *reader)',
  'int tovi_reader_read_raw(tovi_reader *reader, uint8_t *buffer, int count, int timeout, int32_t *length)',
  'int tovi_reader_write_raw(tovi_reader *reader, const uint8_t *buffer, int count, int timeout, int32_t *length)',
  // The card's access rights, from a trailer's access bytes.
  'int tovi_access_rights(const uint8_t *access, int block_in_sector, _Out_ uint32_t *rights)',
];
// The reader handle, opaque to the host, and the trace callback it calls.
koffi.opaque('tovi_reader');
const TRACE_FN = koffi.proto(
  `void ${CALL}tovi_trace_fn(void *context, int direction, const uint8_t *frame, int length, double seconds)`,
);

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
    const declared = library.func(prototype.replace(/^((?:const )?\w+ \*?)/, `$1 ${CALL}`));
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

module.exports = { DEFAULT_NAME, PROTOTYPES, TRACE_FN, libraryPath, load, library };
