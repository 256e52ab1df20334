// Reading and writing one 16-byte block of the selected card, sector trailers included.
#include "core/commands.h"
#include "core/exchange.h"
#include "core/field.h"

namespace tovi::core {
namespace {

bool block_in_range(std::uint8_t block) {
    return block >= 1 && block <= kLastBlock;
}

}  // namespace

int read_block(Reader& reader, std::uint8_t block, link::Reply& reply) {
    if (!block_in_range(block)) return TOVI_E_RANGE;
    const std::uint8_t head[] = {'F', 0x01, block};
    return exchange(reader, {head, 3}, reply);
}

int write_block(Reader& reader, std::uint8_t block, const char* data) {
    if (!block_in_range(block)) return TOVI_E_RANGE;
    // LEN stays 17 (block number and 16 data bytes) even for a shorter text.
    const std::uint8_t head[] = {'G', 0x11, block};
    const Field text(data, kBlockText);
    return exchange(reader, {head, 3, text.c_str()});
}

}  // namespace tovi::core
