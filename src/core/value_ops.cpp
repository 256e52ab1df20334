/*
 * Keeps a 32-bit value in a card block and does the arithmetic on the host. A change reads and
 * checks the block, then lays out the new value and writes the whole block through init_value. The
 * caller's lock must cover both transfers.
 */
#include "core/value_ops.h"

#include <cstring>

#include "card/value_layout.h"
#include "core/commands.h"
#include "link/hex.h"

namespace tovi::core {

using card::holds_value;
using card::kValueBlockBytes;

int init_value(Reader& reader, std::uint8_t block, std::uint32_t value) {
    if (!holds_value(block)) return TOVI_E_RANGE;
    std::uint8_t bytes[kValueBlockBytes];
    card::lay_out_value(value, block, bytes);
    char text[kBlockText + 1];
    encode_hex(bytes, text, kValueBlockBytes);
    return write_block(reader, block, text);
}

int read_value(Reader& reader, std::uint8_t block, std::uint32_t& value) {
    if (!holds_value(block)) return TOVI_E_RANGE;
    link::Reply reply;
    const int status = read_block(reader, block, reply);
    if (status != TOVI_OK) return status;
    // A reply shorter than a block cannot be a value block.
    if (reply.length < kValueBlockBytes) return TOVI_E_VALUE_CHECK;
    std::uint32_t stored = 0;
    // The output is set only once the block passes its checks, so a failure leaves it alone.
    if (!card::value_of(reply.bytes + 2, &stored)) return TOVI_E_VALUE_CHECK;
    value = stored;
    return TOVI_OK;
}

int add_value(Reader& reader, std::uint8_t block, std::uint32_t amount) {
    if (!holds_value(block)) return TOVI_E_RANGE;
    std::uint32_t current = 0;
    const int status = read_value(reader, block, current);
    if (status != TOVI_OK) return status;
    // Comparing with the remaining room avoids a sum that wraps: with 4294967290 stored, 5 is
    // accepted and 6 refused.
    if (amount > UINT32_MAX - current) return TOVI_E_VALUE_RANGE;
    return init_value(reader, block, current + amount);
}

int decrease_value(Reader& reader, std::uint8_t block, std::uint32_t amount) {
    if (!holds_value(block)) return TOVI_E_RANGE;
    std::uint32_t current = 0;
    const int status = read_value(reader, block, current);
    if (status != TOVI_OK) return status;
    // An equal amount passes and leaves 0; a larger one would wrap the unsigned difference.
    if (amount > current) return TOVI_E_VALUE_RANGE;
    return init_value(reader, block, current - amount);
}

}  // namespace tovi::core
