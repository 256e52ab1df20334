// Who may do what to a block under its access code (C1 C2 C3 of that block, C1 most
// significant): the rights a card gives key A and key B to a data block and to the parts of
// its sector trailer.
#pragma once

#include <cstdint>

namespace tovi::card {

// The keys a right is given to.
enum class Keys : std::uint8_t { none = 0, a = 1, b = 2, a_or_b = 3 };

inline bool gives_a(Keys keys) {
    return (static_cast<std::uint8_t>(keys) & 1U) != 0;
}
inline bool gives_b(Keys keys) {
    return (static_cast<std::uint8_t>(keys) & 2U) != 0;
}

// A data block's rights; decrement also stands for transfer and restore.
struct DataRights {
    Keys read, write, increment, decrement;
};

// A trailer's rights over its three parts. Key A is never read: a card gives it as zeros.
struct TrailerRights {
    Keys key_a_read, key_a_write, bits_read, bits_write, key_b_read, key_b_write;
};

// The low three bits of `code` are the access code; higher bits are ignored.
DataRights data_rights(unsigned code);
TrailerRights trailer_rights(unsigned code);

// Key A may read key B under this trailer code: key B is data then, and a card takes no
// authentication with it.
bool key_b_readable(unsigned trailer_code);

// The access code of each block of the sector (0 to 2, then the trailer) from the trailer's
// access bytes 6 to 8 (byte 9 holds no rights). False, with nothing written, when a nibble is
// not stored beside its complement.
bool access_codes_of(const std::uint8_t* access, std::uint8_t codes[4]);

}  // namespace tovi::card
