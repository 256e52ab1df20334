#include "tovi_sim/access_rules.h"

namespace tovi::sim {
namespace {

// Who may do something: no key, key A, key B, or either.
enum Who : std::uint8_t { never = 0, a_only = 1, b_only = 2, a_or_b = 3 };

bool admits(Who who, KeyType key) {
    return (who & (key == KeyType::a ? a_only : b_only)) != 0;
}

// Data blocks, by access code C1C2C3: read, write, increment, decrement (with transfer and
// restore).
constexpr Who kDataRules[8][4] = {
    {a_or_b, a_or_b, a_or_b, a_or_b},  // 000 transport configuration
    {a_or_b, never, never, a_or_b},    // 001 value block, decrement only
    {a_or_b, never, never, never},     // 010 read only
    {b_only, b_only, never, never},    // 011
    {a_or_b, b_only, never, never},    // 100
    {b_only, never, never, never},     // 101
    {a_or_b, b_only, b_only, a_or_b},  // 110 value block, recharged with key B
    {never, never, never, never},      // 111
};

// Trailers, by access code: key A read and write, access bits read and write, key B read and
// write. Key A never reads.
constexpr Who kTrailerRules[8][6] = {
    {never, a_only, a_only, never, a_only, a_only},   // 000
    {never, a_only, a_only, a_only, a_only, a_only},  // 001 transport configuration
    {never, never, a_only, never, a_only, never},     // 010
    {never, b_only, a_or_b, b_only, never, b_only},   // 011
    {never, b_only, a_or_b, never, never, b_only},    // 100
    {never, never, a_or_b, b_only, never, never},     // 101
    {never, never, a_or_b, never, never, never},      // 110
    {never, never, a_or_b, never, never, never},      // 111
};

int trailer_column(TrailerPart part, bool write) {
    return static_cast<int>(part) * 2 + (write ? 1 : 0);
}

std::uint8_t bit(std::uint8_t byte, int position) {
    return (byte >> position) & 1U;
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> decode_access_codes(const std::uint8_t* bytes6to8) {
    const std::uint8_t b6 = bytes6to8[0], b7 = bytes6to8[1], b8 = bytes6to8[2];
    // Byte 6: !C2 high, !C1 low; byte 7: C1 high, !C3 low; byte 8: C3 high, C2 low.
    const std::uint8_t c1 = b7 >> 4, c2 = b8 & 0x0F, c3 = b8 >> 4;
    const std::uint8_t not_c1 = b6 & 0x0F, not_c2 = b6 >> 4, not_c3 = b7 & 0x0F;
    if ((c1 ^ not_c1) != 0x0F || (c2 ^ not_c2) != 0x0F || (c3 ^ not_c3) != 0x0F) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 4> codes{};
    for (int block = 0; block < 4; ++block) {
        codes[block] =
            static_cast<std::uint8_t>(bit(c1, block) << 2 | bit(c2, block) << 1 | bit(c3, block));
    }
    return codes;
}

std::array<std::uint8_t, 3> encode_access_codes(const std::array<std::uint8_t, 4>& codes) {
    std::uint8_t c1 = 0, c2 = 0, c3 = 0;
    for (int block = 0; block < 4; ++block) {
        c1 |= bit(codes[block], 2) << block;
        c2 |= bit(codes[block], 1) << block;
        c3 |= bit(codes[block], 0) << block;
    }
    const auto inverted = [](std::uint8_t nibble) { return (~nibble) & 0x0F; };
    return {static_cast<std::uint8_t>(inverted(c2) << 4 | inverted(c1)),
            static_cast<std::uint8_t>(c1 << 4 | inverted(c3)),
            static_cast<std::uint8_t>(c3 << 4 | c2)};
}

bool key_b_readable(std::uint8_t trailer_code) {
    return admits(kTrailerRules[trailer_code & 7][trailer_column(TrailerPart::key_b, false)],
                  KeyType::a);
}

bool data_allowed(std::uint8_t code, KeyType key, DataOperation operation) {
    return admits(kDataRules[code & 7][static_cast<int>(operation)], key);
}

bool trailer_read_allowed(std::uint8_t trailer_code, KeyType key, TrailerPart part) {
    return admits(kTrailerRules[trailer_code & 7][trailer_column(part, false)], key);
}

bool trailer_write_allowed(std::uint8_t trailer_code, KeyType key, TrailerPart part) {
    return admits(kTrailerRules[trailer_code & 7][trailer_column(part, true)], key);
}

}  // namespace tovi::sim
