// The value purse: format, read, add and subtract, each a whole-block read or write through
// the block commands. Adding and subtracting happen here, not on the card.
#include <cstdint>
#include <cstring>

#include "layouts/value_layout.h"
#include "link/hex.h"
#include "tovi.h"

using tovi::layouts::holds_value;
using tovi::layouts::kValueBlockBytes;

namespace {

constexpr int kBlockText = 2 * kValueBlockBytes;

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_initValue(int block, unsigned int value) {
    if (!holds_value(block)) return TOVI_ERR_RANGE;
    std::uint8_t bytes[kValueBlockBytes];
    tovi::layouts::lay_out_value(value, static_cast<std::uint8_t>(block & 0xFF), bytes);
    char text[kBlockText + 1];
    tovi::encode_hex(bytes, text, kValueBlockBytes);
    return tovi_write(block, text);
}

extern "C" TOVI_API int TOVI_CALL tovi_readValue(int block, unsigned int* value) {
    if (!holds_value(block)) return TOVI_ERR_RANGE;
    char text[kBlockText + 1] = {};
    const int status = tovi_read(block, text);
    if (status != TOVI_OK) return status;
    // A reply shorter than a block cannot be a value block; nothing past its end is decoded.
    if (std::strlen(text) < kBlockText) return TOVI_ERR_VALUE_CHECK;
    std::uint8_t bytes[kValueBlockBytes];
    tovi::decode_hex(text, bytes, kBlockText);
    std::uint32_t stored = 0;
    if (!tovi::layouts::value_of(bytes, &stored)) return TOVI_ERR_VALUE_CHECK;
    *value = stored;
    return TOVI_OK;
}

extern "C" TOVI_API int TOVI_CALL tovi_addValue(int block, unsigned int amount) {
    if (!holds_value(block)) return TOVI_ERR_RANGE;
    unsigned int current = 0;
    const int status = tovi_readValue(block, &current);
    if (status != TOVI_OK) return status;
    if (amount > UINT32_MAX - current) return TOVI_ERR_VALUE_RANGE;
    return tovi_initValue(block, current + amount);
}

extern "C" TOVI_API int TOVI_CALL tovi_decreaseValue(int block, unsigned int amount) {
    if (!holds_value(block)) return TOVI_ERR_RANGE;
    unsigned int current = 0;
    const int status = tovi_readValue(block, &current);
    if (status != TOVI_OK) return status;
    if (amount > current) return TOVI_ERR_VALUE_RANGE;
    return tovi_initValue(block, current - amount);
}
