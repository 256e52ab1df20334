// Reading and writing the reader's own EEPROM.
#include <cstdint>

#include "commands/exchange.h"
#include "tovi.h"

using tovi::commands::exchange;
using tovi::commands::Field;
using tovi::commands::kEepromRoom;
using tovi::commands::low_byte;

namespace {

constexpr std::uint8_t kLastReadAddress = 0x7F;
constexpr std::uint8_t kFirstWriteAddress = 0x31;
constexpr std::uint8_t kLastWriteAddress = 0x7D;
// "60", four head bytes and ETX leave 52 characters of the 63-character frame: 26 bytes.
constexpr std::uint8_t kMostWriteBytes = 26;

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_readE2(int address, int count, char* data) {
    const std::uint8_t start = low_byte(address);
    if (start > kLastReadAddress) return TOVI_ERR_RANGE;
    // How many bytes come back is the reader's LEN; the room bounds it, not `count`.
    const std::uint8_t head[] = {'P', 0x02, start, low_byte(count)};
    return exchange({head, 4}, data, 0, kEepromRoom);
}

// `count` is the number of data bytes: 2 x count characters go out, and LEN counts the
// address, the count byte and the data bytes as for every other command.
extern "C" TOVI_API int TOVI_CALL tovi_writeE2(int address, int count, const char* data) {
    const std::uint8_t start = low_byte(address);
    const std::uint8_t bytes = low_byte(count);
    if (start < kFirstWriteAddress || start > kLastWriteAddress) return TOVI_ERR_RANGE;
    if (bytes > kMostWriteBytes) return TOVI_ERR_RANGE;
    const std::uint8_t head[] = {'Q', static_cast<std::uint8_t>(bytes + 2), start, bytes};
    const Field text(data, 2 * bytes);
    return exchange({head, 4, text.c_str()});
}
