// Access bits of a sector trailer (bytes 6 to 9): each block of the sector has a 3-bit access
// code C1C2C3, held here as C1 * 4 + C2 * 2 + C3 (0 to 7), stored twice, once inverted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "card/access_rights.h"

namespace tovi::cli {

// The card's rules come from the library's rulebook; this file adds the texts people read.
using card::access_bits_writable;
using card::AccessCodes;
using card::data_rights;
using card::DataRights;
using card::key_b_readable;
using card::Keys;
using card::trailer_access_codes;
using card::trailer_frozen;
using card::trailer_rights;
using card::TrailerRights;

using AccessBits = std::array<std::uint8_t, 4>;  // trailer bytes 6 to 9

constexpr std::uint8_t kTransportUserByte = 0x69;

// The encoder behind `acl --encode`: the four codes and the free byte 9 to the trailer bytes.
AccessBits encode_access_bits(const AccessCodes& codes, std::uint8_t user_byte);
// nullopt when a nibble and its inverted copy disagree: a card blocks such a sector for good.
std::optional<AccessCodes> decode_access_bits(const AccessBits& bits);

// "8 hex digits" to trailer bytes; nullopt unless exactly that.
std::optional<AccessBits> parse_access_bits(std::string_view text);
std::string access_bits_text(const AccessBits& bits);

// One block's code as people write it: a digit 0 to 7, or the three bits C1C2C3 ("011").
std::optional<std::uint8_t> parse_access_code(std::string_view text);
std::string access_code_bits(std::uint8_t code);  // "011"

// How a text names who may act: brief "AB" / "-" (the dump's columns), plain "A or B" /
// "never" (the acl table), spelled "key A or B" / "never" (sentences).
enum class KeysWording { brief, plain, spelled };
const char* keys_text(Keys keys, KeysWording wording);

// What the tool says of a sector whose key B is readable (key_b_readable) of such a sector, in acl's table and the workbench alike.
constexpr const char* kKeyBReadableNote =
    "Key B can be read, so it is data: the card takes it, then refuses every access.";

// Short descriptions for tables and JSON: "read AB, write AB, increment AB, decrement AB" and
// "key A write A, access bits read A write A, key B read A write A"; "-" stands for nobody.
std::string describe_data_code(std::uint8_t code);
std::string describe_trailer_code(std::uint8_t code);
// Compact forms for the dump table: "rAB wAB iAB dAB", "A:w=A bits:r=A,w=A B:r=A,w=A".
std::string brief_data_code(std::uint8_t code);
std::string brief_trailer_code(std::uint8_t code);

}  // namespace tovi::cli
