// The access conditions of a MIFARE Classic 1K sector, as the card enforces them. Each block of
// a sector has a 3-bit access code C1C2C3 (written here as C1 * 4 + C2 * 2 + C3), stored twice
// in trailer bytes 6 to 8, once inverted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tovi::sim {

enum class KeyType { a, b };
enum class DataOperation { read, write, increment, decrement };
enum class TrailerPart { key_a, access_bits, key_b };

// The four access codes (blocks 0 to 3 of the sector, block 3 the trailer) from trailer
// bytes 6 to 8; nullopt when the inverted copy disagrees (the sector is then blocked).
std::optional<std::array<std::uint8_t, 4>> decode_access_codes(const std::uint8_t* bytes6to8);
// Trailer bytes 6 to 8 for four access codes (each 0 to 7).
std::array<std::uint8_t, 3> encode_access_codes(const std::array<std::uint8_t, 4>& codes);

// Whether key B of a sector with this trailer code is readable (codes 000, 001, 010). Such a
// key B is data: it still authenticates, but the card refuses every read and write after it.
bool key_b_readable(std::uint8_t trailer_code);

// Whether a key of this type, once authenticated, may do the operation on a data block with
// this access code, or on a part of the trailer. The tables leave out the rule above: where
// key B is readable, the card refuses key B everything.
bool data_allowed(std::uint8_t code, KeyType key, DataOperation operation);
bool trailer_read_allowed(std::uint8_t trailer_code, KeyType key, TrailerPart part);
bool trailer_write_allowed(std::uint8_t trailer_code, KeyType key, TrailerPart part);

}  // namespace tovi::sim
