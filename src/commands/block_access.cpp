// Reading and writing one 16-byte block of the selected card, sector trailers included.
#include <cstdint>

#include "commands/exchange.h"
#include "tovi.h"

using tovi::commands::exchange;
using tovi::commands::Field;
using tovi::commands::kBlockRoom;
using tovi::commands::low_byte;

namespace {

constexpr int kBlockWidth = 32;
constexpr int kLastBlock = 63;

// Block 0 holds the manufacturer data and is refused in both directions.
bool block_in_range(std::uint8_t block) {
    return block >= 1 && block <= kLastBlock;
}

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_read(int block, char* data) {
    const std::uint8_t number = low_byte(block);
    if (!block_in_range(number)) return TOVI_ERR_RANGE;
    const std::uint8_t head[] = {'F', 0x01, number};
    return exchange({head, 3}, data, 0, kBlockRoom);
}

extern "C" TOVI_API int TOVI_CALL tovi_write(int block, const char* data) {
    const std::uint8_t number = low_byte(block);
    if (!block_in_range(number)) return TOVI_ERR_RANGE;
    // LEN stays 17 (block number and 16 data bytes) even for a shorter text.
    const std::uint8_t head[] = {'G', 0x11, number};
    const Field text(data, kBlockWidth);
    return exchange({head, 3, text.c_str()});
}
