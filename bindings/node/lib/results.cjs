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
};

function namesOf(prefix, extra = []) {
  const names = new Map();
  for (const [name, value] of Object.entries(results)) {
    if (name.startsWith(prefix) || extra.includes(name)) names.set(value, name);
  }
  return names;
}

/** Names of the results of the card and reader commands, by value. */
const RESULT_NAMES = namesOf('TOVI_ERR_', ['TOVI_OK']);
/** Names of the failing steps of the trailer updates, by value. */
const STEP_NAMES = namesOf('TOVI_STEP_');

module.exports = { results, RESULT_NAMES, STEP_NAMES };
