// The buzzer and the reset: one frame each, and no reply is read.
#include <cstdint>

#include "commands/exchange.h"
#include "tovi.h"

using tovi::commands::low_byte;
using tovi::commands::send_only;

extern "C" TOVI_API int TOVI_CALL Buzzer(int param) {
    const std::uint8_t head[] = {'U', 0x01, low_byte(param)};
    return send_only({head, 3});
}

extern "C" TOVI_API int TOVI_CALL tovi_Reset(void) {
    const std::uint8_t head[] = {'N', 0x00};
    return send_only({head, 2});
}
