// The keypad's PIN entries and its two confirmation sounds, all under command code J. The
// library neither keeps nor compares entries: the host decides which sound to request.
#include <cstdint>

#include "commands/exchange.h"
#include "tovi.h"

using tovi::commands::exchange;
using tovi::commands::kKeypadRoom;
using tovi::commands::send_only;

namespace {

constexpr std::uint8_t kEntry = 0x01;
constexpr std::uint8_t kReEntry = 0x02;
constexpr std::uint8_t kErrorSound = 0x03;
constexpr std::uint8_t kOkSound = 0x04;

// The typed characters arrive as bytes and are delivered as they are, not as hex text.
int take_entry(std::uint8_t function, char* password) {
    const std::uint8_t head[] = {'J', 0x01, function};
    return exchange({head, 3}, password, 1, kKeypadRoom);
}

int sound(std::uint8_t function) {
    const std::uint8_t head[] = {'J', 0x01, function};
    return send_only({head, 3});
}

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_InputPassword(char* password) {
    return take_entry(kEntry, password);
}

extern "C" TOVI_API int TOVI_CALL tovi_ReInputPassword(char* password) {
    return take_entry(kReEntry, password);
}

extern "C" TOVI_API int TOVI_CALL tovi_SoundPasswordOK(void) {
    return sound(kOkSound);
}

extern "C" TOVI_API int TOVI_CALL tovi_SoundPasswordERR(void) {
    return sound(kErrorSound);
}
