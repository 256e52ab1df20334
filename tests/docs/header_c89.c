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
                                    TOVI_CONTROL_INCONSISTENT};

/* A switch needs distinct constants: two command results with one value would not build. */
int tovi_header_c89_kind(int result) {
    switch (result) {
        case TOVI_OK:
        case TOVI_ERR_SEND:
        case TOVI_ERR_REPLY:
        case TOVI_ERR_RANGE:
        case TOVI_ERR_VALUE_CHECK:
        case TOVI_ERR_VALUE_RANGE:
            return 1;
        default:
            return kNamedResults[0];
    }
}
