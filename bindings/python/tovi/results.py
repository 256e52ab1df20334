"""The named results of tovi.h, with the same names and values."""

TOVI_OK = 0
TOVI_ERR_SEND = 17  # the request frame was not written whole (also: no port open)
TOVI_ERR_REPLY = 18  # no valid reply arrived
TOVI_ERR_RANGE = 33  # an argument out of range; nothing was sent
TOVI_ERR_VALUE_CHECK = 34  # a value block failed its redundancy checks
TOVI_ERR_VALUE_RANGE = 35  # the value would leave the unsigned 32-bit range

TOVI_OPEN_OK = 0
TOVI_OPEN_FAILED = 1
TOVI_OPEN_CONFIG_FAILED = 2

TOVI_CLOSE_OK = 1
TOVI_CLOSE_FAILED = 0
TOVI_CLOSE_NOT_OPEN = -1

TOVI_COMM_FAILED = -1

TOVI_STEP_LOAD_KEY = 1
TOVI_STEP_REQUEST = 2
TOVI_STEP_ANTICOLL = 3
TOVI_STEP_SELECT = 4
TOVI_STEP_AUTH = 5
TOVI_STEP_READ = 6
TOVI_STEP_WRITE = 7

TOVI_CONTROL_OK = 0
TOVI_CONTROL_INCONSISTENT = 1

#: Names of the results of the card and reader commands, for messages.
RESULT_NAMES = {
    TOVI_OK: "TOVI_OK",
    TOVI_ERR_SEND: "TOVI_ERR_SEND",
    TOVI_ERR_REPLY: "TOVI_ERR_REPLY",
    TOVI_ERR_RANGE: "TOVI_ERR_RANGE",
    TOVI_ERR_VALUE_CHECK: "TOVI_ERR_VALUE_CHECK",
    TOVI_ERR_VALUE_RANGE: "TOVI_ERR_VALUE_RANGE",
}

#: Names of the failing steps of the trailer updates.
STEP_NAMES = {
    TOVI_STEP_LOAD_KEY: "TOVI_STEP_LOAD_KEY",
    TOVI_STEP_REQUEST: "TOVI_STEP_REQUEST",
    TOVI_STEP_ANTICOLL: "TOVI_STEP_ANTICOLL",
    TOVI_STEP_SELECT: "TOVI_STEP_SELECT",
    TOVI_STEP_AUTH: "TOVI_STEP_AUTH",
    TOVI_STEP_READ: "TOVI_STEP_READ",
    TOVI_STEP_WRITE: "TOVI_STEP_WRITE",
}
