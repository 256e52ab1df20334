#include "access_bits.h"

#include "hex_text.h"

namespace tovi::cli {
namespace {

constexpr Keys N = Keys::none, A = Keys::a, B = Keys::b, AB = Keys::a_or_b;

// The card's rules, by access code C1C2C3.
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

std::uint8_t bit(std::uint8_t value, int position) {
    return static_cast<std::uint8_t>((value >> position) & 1U);
}

std::uint8_t inverted(std::uint8_t nibble) {
    return static_cast<std::uint8_t>(~nibble & 0x0F);
}

const char* who(Keys keys) {
    return keys_text(keys, KeysWording::brief);
}

}  // namespace

const char* keys_text(Keys keys, KeysWording wording) {
    static const char* const kTexts[3][4] = {
        {"-", "A", "B", "AB"},
        {"never", "A", "B", "A or B"},
        {"never", "key A", "key B", "key A or B"},
    };
    return kTexts[static_cast<int>(wording)][static_cast<int>(keys)];
}

AccessBits encode_access_bits(const AccessCodes& codes, std::uint8_t user_byte) {
    std::uint8_t c1 = 0, c2 = 0, c3 = 0;
    for (int block = 0; block < 4; ++block) {
        c1 = static_cast<std::uint8_t>(c1 | bit(codes[block], 2) << block);
        c2 = static_cast<std::uint8_t>(c2 | bit(codes[block], 1) << block);
        c3 = static_cast<std::uint8_t>(c3 | bit(codes[block], 0) << block);
    }
    return {static_cast<std::uint8_t>(inverted(c2) << 4 | inverted(c1)),
            static_cast<std::uint8_t>(c1 << 4 | inverted(c3)),
            static_cast<std::uint8_t>(c3 << 4 | c2), user_byte};
}

std::optional<AccessCodes> decode_access_bits(const AccessBits& bits) {
    const std::uint8_t c1 = bits[1] >> 4, c2 = bits[2] & 0x0F, c3 = bits[2] >> 4;
    if (inverted(c1) != (bits[0] & 0x0F) || inverted(c2) != bits[0] >> 4 ||
        inverted(c3) != (bits[1] & 0x0F)) {
        return std::nullopt;
    }
    AccessCodes codes{};
    for (int block = 0; block < 4; ++block) {
        codes[block] =
            static_cast<std::uint8_t>(bit(c1, block) << 2 | bit(c2, block) << 1 | bit(c3, block));
    }
    return codes;
}

std::optional<AccessBits> parse_access_bits(std::string_view text) {
    return parse_hex_array<AccessBits>(text);
}

std::string access_bits_text(const AccessBits& bits) {
    return to_hex(bits);
}

std::optional<std::uint8_t> parse_access_code(std::string_view text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '7') {
        return static_cast<std::uint8_t>(text[0] - '0');
    }
    if (text.size() != 3) return std::nullopt;
    std::uint8_t code = 0;
    for (char c : text) {
        if (c != '0' && c != '1') return std::nullopt;
        code = static_cast<std::uint8_t>(code << 1 | (c - '0'));
    }
    return code;
}

std::string access_code_bits(std::uint8_t code) {
    return {static_cast<char>('0' + bit(code, 2)), static_cast<char>('0' + bit(code, 1)),
            static_cast<char>('0' + bit(code, 0))};
}

DataRights data_rights(std::uint8_t code) {
    return kDataRights[code & 7];
}

TrailerRights trailer_rights(std::uint8_t trailer_code) {
    return kTrailerRights[trailer_code & 7];
}

bool key_b_readable(std::uint8_t trailer_code) {
    return trailer_rights(trailer_code).key_b_read != Keys::none;
}

bool access_bits_writable(std::uint8_t trailer_code) {
    return trailer_rights(trailer_code).bits_write != Keys::none;
}

bool trailer_frozen(std::uint8_t trailer_code) {
    const TrailerRights r = trailer_rights(trailer_code);
    return r.key_a_write == Keys::none && r.bits_write == Keys::none && r.key_b_write == Keys::none;
}

std::string describe_data_code(std::uint8_t code) {
    const DataRights r = data_rights(code);
    return std::string("read ") + who(r.read) + ", write " + who(r.write) + ", increment " +
           who(r.increment) + ", decrement " + who(r.decrement);
}

std::string describe_trailer_code(std::uint8_t code) {
    const TrailerRights r = trailer_rights(code);
    return std::string("key A write ") + who(r.key_a_write) + ", access bits read " +
           who(r.bits_read) + " write " + who(r.bits_write) + ", key B read " + who(r.key_b_read) +
           " write " + who(r.key_b_write);
}

std::string brief_data_code(std::uint8_t code) {
    const DataRights r = data_rights(code);
    return std::string("r") + who(r.read) + " w" + who(r.write) + " i" + who(r.increment) + " d" +
           who(r.decrement);
}

std::string brief_trailer_code(std::uint8_t code) {
    const TrailerRights r = trailer_rights(code);
    return std::string("A:w") + who(r.key_a_write) + " bits:r" + who(r.bits_read) + ",w" +
           who(r.bits_write) + " B:r" + who(r.key_b_read) + ",w" + who(r.key_b_write);
}

}  // namespace tovi::cli
