#include "card/access_rights.h"

#include "card/access_bits.h"
#include "link/hex.h"

namespace tovi::card {
namespace {

constexpr Keys never = Keys::none;
constexpr Keys a = Keys::a;
constexpr Keys b = Keys::b;
constexpr Keys ab = Keys::a_or_b;

// By access code: read, write, increment, decrement.
constexpr DataRights kData[8] = {
    {ab, ab, ab, ab},              // 000 transport configuration
    {ab, never, never, ab},        // 001 value block, decrement only
    {ab, never, never, never},     // 010 read only
    {b, b, never, never},          // 011
    {ab, b, never, never},         // 100
    {b, never, never, never},      // 101
    {ab, b, b, ab},                // 110 value block, recharged with key B
    {never, never, never, never},  // 111
};

// By access code: key A read and write, access bits read and write, key B read and write.
constexpr TrailerRights kTrailer[8] = {
    {never, a, a, never, a, a},               // 000
    {never, a, a, a, a, a},                   // 001 transport configuration
    {never, never, a, never, a, never},       // 010
    {never, b, ab, b, never, b},              // 011
    {never, b, ab, never, never, b},          // 100
    {never, never, ab, b, never, never},      // 101
    {never, never, ab, never, never, never},  // 110
    {never, never, ab, never, never, never},  // 111
};

}  // namespace

DataRights data_rights(unsigned code) {
    return kData[code & 7U];
}

TrailerRights trailer_rights(unsigned code) {
    return kTrailer[code & 7U];
}

bool key_b_readable(unsigned trailer_code) {
    return gives_a(trailer_rights(trailer_code).key_b_read);
}

bool access_codes_of(const std::uint8_t* access, std::uint8_t codes[4]) {
    // Through the report's own decoding step, so that the two can never read the bits apart.
    // Byte 9 is no part of the check: it goes in as 00.
    const std::uint8_t bytes[4] = {access[0], access[1], access[2], 0};
    char control[9];
    encode_hex(bytes, control, 4);
    unsigned char decoded[4];
    if (DecodeControlBits(control, &decoded[0], &decoded[1], &decoded[2], &decoded[3]) != 0) {
        return false;
    }
    for (int block = 0; block < 4; ++block) codes[block] = decoded[block];
    return true;
}

}  // namespace tovi::card
