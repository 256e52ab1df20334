#include "access_bits.h"

#include "hex_text.h"

namespace tovi::cli {
namespace {

std::uint8_t bit(std::uint8_t value, int position) {
    return static_cast<std::uint8_t>((value >> position) & 1U);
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
    const card::AccessBytes bytes = card::encode_access_codes(codes);
    return {bytes[0], bytes[1], bytes[2], user_byte};
}

std::optional<AccessCodes> decode_access_bits(const AccessBits& bits) {
    return card::decode_access_codes(bits.data());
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
