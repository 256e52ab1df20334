// The value purse: format, read, add and subtract, each a whole-block read or write through
// the block commands. Adding and subtracting happen here, not on the card.
#include <cstdint>
#include <cstring>

#include "layouts/value_layout.h"
#include "link/hex.h"
#include "tovi.h"

using tovi::layouts::holds_value;
using tovi::layouts::kValueBlockBytes;
using tovi::layouts::kValueCorrupt;
using tovi::layouts::kValueOutOfRange;

namespace {

constexpr int kOutOfRange = 33;
constexpr int kBlockText = 2 * kValueBlockBytes;

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_initValue(int block, unsigned int value) {
    if (!holds_value(block)) return kOutOfRange;
    std::uint8_t bytes[kValueBlockBytes];
    tovi::layouts::lay_out_value(value, static_cast<std::uint8_t>(block & 0xFF), bytes);
    char text[kBlockText + 1];
    tovi::encode_hex(bytes, text, kValueBlockBytes);
    return tovi_write(block, text);
}

extern "C" TOVI_API int TOVI_CALL tovi_readValue(int block, unsigned int* value) {
    if (!holds_value(block)) return kOutOfRange;
    char text[kBlockText + 1] = {};
    const int status = tovi_read(block, text);
    if (status != 0) return status;
    // A reply shorter than a block cannot be a value block; nothing past its end is decoded.
    if (std::strlen(text) < kBlockText) return kValueCorrupt;
    std::uint8_t bytes[kValueBlockBytes];
    tovi::decode_hex(text, bytes, kBlockText);
    std::uint32_t stored = 0;
    if (!tovi::layouts::value_of(bytes, &stored)) return kValueCorrupt;
    *value = stored;
    return 0;
}

extern "C" TOVI_API int TOVI_CALL tovi_addValue(int block, unsigned int amount) {
    if (!holds_value(block)) return kOutOfRange;
    unsigned int current = 0;
    const int status = tovi_readValue(block, &current);
    if (status != 0) return status;
    if (amount > UINT32_MAX - current) return kValueOutOfRange;
    return tovi_initValue(block, current + amount);
}

extern "C" TOVI_API int TOVI_CALL tovi_decreaseValue(int block, unsigned int amount) {
    if (!holds_value(block)) return kOutOfRange;
    unsigned int current = 0;
    const int status = tovi_readValue(block, &current);
    if (status != 0) return status;
    if (amount > current) return kValueOutOfRange;
    return tovi_initValue(block, current - amount);
}
