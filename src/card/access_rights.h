// The card's access conditions: who may do what to a block under its access code. Each block
// of a sector has a 3-bit access code C1C2C3, held here as C1 * 4 + C2 * 2 + C3 (0 to 7),
// stored in trailer bytes 6 to 8 twice, once inverted. The tables behind these functions are
// the card's rules; everything that says who may do what (the library's exports, the virtual
// reader, the CLI) asks them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "card/geometry.h"

namespace tovi::card {

// Codes of blocks 0, 1, 2 and of the trailer (block 3), in that order.
using AccessCodes = std::array<std::uint8_t, 4>;
// Trailer bytes 6 to 8 (byte 9 is the user's and carries no rule).
using AccessBytes = std::array<std::uint8_t, 3>;

// Trailer bytes 6 to 8 for four codes (each taken modulo 8).
AccessBytes encode_access_codes(const AccessCodes& codes);
// The four codes from trailer bytes 6 to 8; nullopt when a nibble and its inverted copy
// disagree: a card blocks such a sector for good.
std::optional<AccessCodes> decode_access_codes(const std::uint8_t* bytes6to8);
// The codes of a sector from its trailer block (the access bits at kAccessBitsOffset).
std::optional<AccessCodes> trailer_access_codes(const Block& trailer);
// The same into `codes`: false, with nothing written, when the bits are inconsistent.
bool access_codes_of(const std::uint8_t* access, std::uint8_t codes[4]);

// The decoding from the three nibbles C1, C2, C3 and the copies meant to be their complements.
// The values are compared whole (8 bits), so a value above 15 on either side fails unless
// its partner has the same upper bits; only the low 4 bits of C1, C2 and C3 give the codes.
std::optional<AccessCodes> decode_access_nibbles(std::uint8_t c1, std::uint8_t not_c1,
                                                 std::uint8_t c2, std::uint8_t not_c2,
                                                 std::uint8_t c3, std::uint8_t not_c3);

// The keys a right is given to.
enum class Keys : std::uint8_t { none = 0, a = 1, b = 2, a_or_b = 3 };
enum class KeyType { a, b };

constexpr bool gives_a(Keys keys) {
    return (static_cast<std::uint8_t>(keys) & 1U) != 0;
}
constexpr bool gives_b(Keys keys) {
    return (static_cast<std::uint8_t>(keys) & 2U) != 0;
}
constexpr bool admits(Keys keys, KeyType key) {
    return key == KeyType::a ? gives_a(keys) : gives_b(keys);
}

// A data block's rights; decrement also stands for transfer and restore.
struct DataRights {
    Keys read, write, increment, decrement;
};
// A trailer's rights over its three parts. Key A is never read: a card gives it as zeros.
struct TrailerRights {
    Keys key_a_read, key_a_write, bits_read, bits_write, key_b_read, key_b_write;
};

// The low three bits of a code are the access code; higher bits are ignored.
DataRights data_rights(unsigned code);
TrailerRights trailer_rights(unsigned trailer_code);

enum class DataOperation { read, write, increment, decrement };
enum class TrailerPart { key_a, access_bits, key_b };

Keys data_right(unsigned code, DataOperation operation);
Keys trailer_read_right(unsigned trailer_code, TrailerPart part);
Keys trailer_write_right(unsigned trailer_code, TrailerPart part);

// Whether a key of this type, once authenticated, may do the operation on a data block with
// this code, or on a part of the trailer. The tables leave out the rule of key_b_readable: a
// card refuses such a key B everything.
bool data_allowed(unsigned code, KeyType key, DataOperation operation);
bool trailer_read_allowed(unsigned trailer_code, KeyType key, TrailerPart part);
bool trailer_write_allowed(unsigned trailer_code, KeyType key, TrailerPart part);

// Key A may read key B under this trailer code (000, 001, 010): key B is data then, not a
// key; a card authenticates with it, then refuses every read and write.
bool key_b_readable(unsigned trailer_code);
// Whether some key can still change the access bits under this trailer code.
bool access_bits_writable(unsigned trailer_code);
// Whether no part of the trailer (keys, access bits) can be written any more.
bool trailer_frozen(unsigned trailer_code);

}  // namespace tovi::card
