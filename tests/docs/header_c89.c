/* Builds only when tovi.h is plain C89 and its named results are integer constants, as the
 * C#, Delphi and VB declarations that mirror them expect. */
#include "tovi.h"

static const int kNamedResults[] = {TOVI_OK,
                                    TOVI_ERR_SEND,
                                    TOVI_ERR_REPLY,
                                    TOVI_ERR_RANGE,
                                    TOVI_ERR_VALUE_CHECK,
                                    TOVI_ERR_VALUE_RANGE,
                                    TOVI_OPEN_OK,
                                    TOVI_OPEN_FAILED,
                                    TOVI_OPEN_CONFIG_FAILED,
                                    TOVI_CLOSE_OK,
                                    TOVI_CLOSE_FAILED,
                                    TOVI_CLOSE_NOT_OPEN,
                                    TOVI_COMM_FAILED,
                                    TOVI_STEP_LOAD_KEY,
                                    TOVI_STEP_REQUEST,
                                    TOVI_STEP_ANTICOLL,
                                    TOVI_STEP_SELECT,
                                    TOVI_STEP_AUTH,
                                    TOVI_STEP_READ,
                                    TOVI_STEP_WRITE,
                                    TOVI_CONTROL_OK,
                                    TOVI_CONTROL_INCONSISTENT,
                                    TOVI_E_ARGUMENT,
                                    TOVI_E_PORT,
                                    TOVI_E_PORT_CONFIG,
                                    TOVI_E_IO,
                                    TOVI_E_SEND,
                                    TOVI_E_NO_REPLY,
                                    TOVI_E_BROKEN_REPLY,
                                    TOVI_E_SHORT_REPLY,
                                    TOVI_E_OVERFLOW,
                                    TOVI_E_RANGE,
                                    TOVI_E_VALUE_CHECK,
                                    TOVI_E_VALUE_RANGE,
                                    TOVI_E_CLOSE,
                                    TOVI_E_MEMORY,
                                    TOVI_E_ACCESS_BITS,
                                    TOVI_TRACE_REQUEST,
                                    TOVI_TRACE_REPLY,
                                    TOVI_TRACE_BAD_REPLY,
                                    TOVI_TRACE_RAW_WRITE,
                                    TOVI_TRACE_RAW_READ,
                                    TOVI_VERSION_NUMBER};

/* A switch needs distinct constants: two command results with one value would not build, and
 * the reader handles' results are one space with success (no reader status among them). */
int tovi_header_c89_kind(int result) {
    switch (result) {
        case TOVI_OK:
        case TOVI_ERR_SEND:
        case TOVI_ERR_REPLY:
        case TOVI_ERR_RANGE:
        case TOVI_ERR_VALUE_CHECK:
        case TOVI_ERR_VALUE_RANGE:
            return 1;
        case TOVI_E_ARGUMENT:
        case TOVI_E_PORT:
        case TOVI_E_PORT_CONFIG:
        case TOVI_E_IO:
        case TOVI_E_SEND:
        case TOVI_E_NO_REPLY:
        case TOVI_E_BROKEN_REPLY:
        case TOVI_E_SHORT_REPLY:
        case TOVI_E_OVERFLOW:
        case TOVI_E_RANGE:
        case TOVI_E_VALUE_CHECK:
        case TOVI_E_VALUE_RANGE:
        case TOVI_E_CLOSE:
        case TOVI_E_MEMORY:
        case TOVI_E_ACCESS_BITS:
            return 2;
        default:
            return kNamedResults[0];
    }
}

/* The rights macros are plain C89 expressions over an unsigned mask. */
unsigned tovi_header_c89_key_b_writes(unsigned rights) {
    return TOVI_RIGHTS_OF_KEY_B(rights) & TOVI_RIGHT_WRITE;
}
