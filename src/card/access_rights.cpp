/*
 * Turns the access bits of a sector trailer into one code per block and back, and answers from two
 * constant tables which key a code lets do what. Every decoding ends in decode_access_nibbles,
 * which checks the three nibbles against their inverses before it assembles a code. A yes-or-no
 * question picks one column of a table row through the matching right function and hands it to
 * admits. No state is kept between calls.
 */
#include "card/access_rights.h"

#include <cstddef>

namespace tovi::card {
namespace {

constexpr Keys N = Keys::none, A = Keys::a, B = Keys::b, AB = Keys::a_or_b;

// Data blocks, by access code C1C2C3.
constexpr DataRights kDataRights[8] = {
    {AB, AB, AB, AB},  // 000 transport configuration
    {AB, N, N, AB},    // 001 value block, decrement only
    {AB, N, N, N},     // 010 read only
    {B, B, N, N},      // 011
    {AB, B, N, N},     // 100
    {B, N, N, N},      // 101
    {AB, B, B, AB},    // 110 value block, recharged with key B
    {N, N, N, N},      // 111
};

// Trailers, by access code. Key A never reads.
constexpr TrailerRights kTrailerRights[8] = {
    {N, A, A, N, A, A},   // 000
    {N, A, A, A, A, A},   // 001 transport configuration
    {N, N, A, N, A, N},   // 010
    {N, B, AB, B, N, B},  // 011
    {N, B, AB, N, N, B},  // 100
    {N, N, AB, B, N, N},  // 101
    {N, N, AB, N, N, N},  // 110
    {N, N, AB, N, N, N},  // 111
};

// The columns by DataOperation and TrailerPart, in the order of those enums.
constexpr Keys DataRights::*kDataColumn[] = {&DataRights::read, &DataRights::write,
                                             &DataRights::increment, &DataRights::decrement};
// An enumerator's value is its index here, so reordering TrailerPart without these two arrays
// would silently answer for the wrong part.
constexpr Keys TrailerRights::*kReadColumn[] = {
    &TrailerRights::key_a_read, &TrailerRights::bits_read, &TrailerRights::key_b_read};
constexpr Keys TrailerRights::*kWriteColumn[] = {
    &TrailerRights::key_a_write, &TrailerRights::bits_write, &TrailerRights::key_b_write};

std::uint8_t bit(unsigned value, std::size_t position) {
    return static_cast<std::uint8_t>((value >> position) & 1U);
}

std::uint8_t inverted(std::uint8_t nibble) {
    return static_cast<std::uint8_t>(~nibble & 0x0F);
}

bool complements(std::uint8_t value, std::uint8_t other) {
    // Masking to four bits first would accept a 16 beside a 15 as the nibble 0; compared whole
    // they give 31 and fail.
    return (value ^ other) == 0x0F;
}

}  // namespace

AccessBytes encode_access_codes(const AccessCodes& codes) {
    std::uint8_t c1 = 0, c2 = 0, c3 = 0;
    for (std::size_t block = 0; block < 4; ++block) {
        // Each nibble gathers one bit from all four codes, block 0 in bit 0. Codes 0, 0, 0, 1
        // leave c1 and c2 at 0 and c3 at 8, which gives the bytes FF 07 80.
        c1 = static_cast<std::uint8_t>(c1 | bit(codes[block], 2) << block);
        c2 = static_cast<std::uint8_t>(c2 | bit(codes[block], 1) << block);
        c3 = static_cast<std::uint8_t>(c3 | bit(codes[block], 0) << block);
    }
    // Byte 6: !C2 high, !C1 low; byte 7: C1 high, !C3 low; byte 8: C3 high, C2 low.
    return {static_cast<std::uint8_t>(inverted(c2) << 4 | inverted(c1)),
            static_cast<std::uint8_t>(c1 << 4 | inverted(c3)),
            static_cast<std::uint8_t>(c3 << 4 | c2)};
}

// Undoes the packing of encode_access_codes: FF 07 80 splits into C1 0 beside F, C2 0 beside F and
// C3 8 beside 7, so all three pairs agree.
std::optional<AccessCodes> decode_access_codes(const std::uint8_t* b) {
    return decode_access_nibbles(
        static_cast<std::uint8_t>(b[1] >> 4), static_cast<std::uint8_t>(b[0] & 0x0F),
        static_cast<std::uint8_t>(b[2] & 0x0F), static_cast<std::uint8_t>(b[0] >> 4),
        static_cast<std::uint8_t>(b[2] >> 4), static_cast<std::uint8_t>(b[1] & 0x0F));
}

std::optional<AccessCodes> decode_access_nibbles(std::uint8_t c1, std::uint8_t not_c1,
                                                 std::uint8_t c2, std::uint8_t not_c2,
                                                 std::uint8_t c3, std::uint8_t not_c3) {
    if (!complements(c2, not_c2) || !complements(c1, not_c1) || !complements(c3, not_c3)) {
        return std::nullopt;
    }
    AccessCodes codes{};
    for (std::size_t block = 0; block < 4; ++block) {
        codes[block] =
            static_cast<std::uint8_t>(bit(c1, block) << 2 | bit(c2, block) << 1 | bit(c3, block));
    }
    return codes;
}

std::optional<AccessCodes> trailer_access_codes(const Block& trailer) {
    return decode_access_codes(trailer.data() + kAccessBitsOffset);
}

bool access_codes_of(const std::uint8_t* access, std::uint8_t codes[4]) {
    const auto decoded = decode_access_codes(access);
    if (!decoded) return false;
    for (std::size_t block = 0; block < 4; ++block) codes[block] = (*decoded)[block];
    return true;
}

DataRights data_rights(unsigned code) {
    // The mask also keeps the index inside the eight rows: code 9 reads row 1.
    return kDataRights[code & 7U];
}

TrailerRights trailer_rights(unsigned trailer_code) {
    return kTrailerRights[trailer_code & 7U];
}

Keys data_right(unsigned code, DataOperation operation) {
    return data_rights(code).*kDataColumn[static_cast<int>(operation)];
}

Keys trailer_read_right(unsigned trailer_code, TrailerPart part) {
    return trailer_rights(trailer_code).*kReadColumn[static_cast<int>(part)];
}

Keys trailer_write_right(unsigned trailer_code, TrailerPart part) {
    return trailer_rights(trailer_code).*kWriteColumn[static_cast<int>(part)];
}

// Knows nothing of the trailer, so a caller asking for key B has to consult key_b_readable with
// the trailer's code as well. Code 0 admits key B to writing here whatever the trailer says.
bool data_allowed(unsigned code, KeyType key, DataOperation operation) {
    return admits(data_right(code, operation), key);
}

bool trailer_read_allowed(unsigned trailer_code, KeyType key, TrailerPart part) {
    return admits(trailer_read_right(trailer_code, part), key);
}

bool trailer_write_allowed(unsigned trailer_code, KeyType key, TrailerPart part) {
    return admits(trailer_write_right(trailer_code, part), key);
}

bool key_b_readable(unsigned trailer_code) {
    // That column holds only none or key A, so anything but none means key A reads it.
    return trailer_rights(trailer_code).key_b_read != Keys::none;
}

bool access_bits_writable(unsigned trailer_code) {
    return trailer_rights(trailer_code).bits_write != Keys::none;
}

bool trailer_frozen(unsigned trailer_code) {
    const TrailerRights r = trailer_rights(trailer_code);
    // Holds for codes 2, 6 and 7; code 5 fails the test because key B can still write the access
    // bits.
    return r.key_a_write == Keys::none && r.bits_write == Keys::none && r.key_b_write == Keys::none;
}

}  // namespace tovi::card
