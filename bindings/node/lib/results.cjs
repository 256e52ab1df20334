'use strict';
// The named results of tovi.h, with the same names and values.

const results = {
  // The card and reader commands and the value functions.
  TOVI_OK: 0,
  TOVI_ERR_SEND: 17, // the request frame was not written whole (also: no port open)
  TOVI_ERR_REPLY: 18, // no valid reply arrived in time
  TOVI_ERR_RANGE: 33, // an argument out of range; nothing was sent
  TOVI_ERR_VALUE_CHECK: 34, // a value block failed its redundancy checks, or was short
  TOVI_ERR_VALUE_RANGE: 35, // the value would leave 0-4294967295; nothing was written
  // OpenComm.
  TOVI_OPEN_OK: 0,
  TOVI_OPEN_FAILED: 1,
  TOVI_OPEN_CONFIG_FAILED: 2,
  // CloseComm.
  TOVI_CLOSE_OK: 1,
  TOVI_CLOSE_FAILED: 0,
  TOVI_CLOSE_NOT_OPEN: -1,
  // Read_Comm and Write_Comm on failure.
  TOVI_COMM_FAILED: -1,
  // The failing step of tovi_changecardkey and tovi_ChangeCardControl.
  TOVI_STEP_LOAD_KEY: 1,
  TOVI_STEP_REQUEST: 2,
  TOVI_STEP_ANTICOLL: 3,
  TOVI_STEP_SELECT: 4,
  TOVI_STEP_AUTH: 5,
  TOVI_STEP_READ: 6,
  TOVI_STEP_WRITE: 7,
  // tovi_CheckControl.
  TOVI_CONTROL_OK: 0,
  TOVI_CONTROL_INCONSISTENT: 1,
  // The version of the header these follow.
  TOVI_VERSION_MAJOR: 1,
  TOVI_VERSION_MINOR: 0,
  TOVI_VERSION_PATCH: 0,
  TOVI_VERSION_NUMBER: 10000,
  // The tovi_reader_ functions: 0 ok, these the library's own failures, 1 to 255 the reader's
  // status byte as it came.
  TOVI_E_ARGUMENT: -1, // a null reader or pointer, or a negative size; nothing sent
  TOVI_E_PORT: -2, // the port did not open: absent, held, or refused
  TOVI_E_PORT_CONFIG: -3, // it opened but refused its configuration; closed again
  TOVI_E_IO: -4, // a transfer on the port failed: the device may be gone
  TOVI_E_SEND: -5, // the request frame was not written whole
  TOVI_E_NO_REPLY: -6, // the reader said nothing in time
  TOVI_E_BROKEN_REPLY: -7, // something came, but no valid reply
  TOVI_E_SHORT_REPLY: -8, // the reply carried fewer data bytes than the command gives
  TOVI_E_OVERFLOW: -9, // more data came than the room holds
  TOVI_E_RANGE: -10, // an argument out of range; nothing was sent
  TOVI_E_VALUE_CHECK: -11, // a value block failed its redundancy checks, or was short
  TOVI_E_VALUE_RANGE: -12, // the value would leave 0-4294967295; nothing was written
  TOVI_E_CLOSE: -13, // the port's close failed; the reader is freed all the same
  TOVI_E_MEMORY: -14, // no memory for a reader
  TOVI_E_ACCESS_BITS: -15, // access bits with a nibble not beside its complement
  // Directions of a traced frame.
  TOVI_TRACE_REQUEST: 1,
  TOVI_TRACE_REPLY: 2,
  TOVI_TRACE_BAD_REPLY: 3,
  TOVI_TRACE_RAW_WRITE: 4,
  TOVI_TRACE_RAW_READ: 5,
};

function namesOf(prefix, extra = []) {
  const names = new Map();
  for (const [name, value] of Object.entries(results)) {
    if (name.startsWith(prefix) || extra.includes(name)) names.set(value, name);
  }
  return names;
}

/** Names of the results of the tovi_reader_ functions, by value (a reader status has none). */
const RESULT_NAMES = namesOf('TOVI_E_', ['TOVI_OK']);
/** Names of the failing steps of the trailer updates, by value. */
const STEP_NAMES = namesOf('TOVI_STEP_');

module.exports = { results, RESULT_NAMES, STEP_NAMES };
