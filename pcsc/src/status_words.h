// The status words the storage-card commands answer, as PC/SC Part 3 and ISO/IEC 7816-4 name them.
#pragma once

#include <cstdint>

namespace tovi::pcsc::sw {

constexpr std::uint16_t ok = 0x9000;
constexpr std::uint16_t end_of_data = 0x6282;   // Le asks for more than there is
constexpr std::uint16_t auth_failed = 0x6300;   // the card refused the key
constexpr std::uint16_t wrong_length = 0x6700;  // Lc or the data's length
constexpr std::uint16_t security_not_satisfied = 0x6982;
constexpr std::uint16_t not_allowed = 0x6986;         // also: key type or key structure not known
constexpr std::uint16_t key_number_invalid = 0x6988;  // no key slot of that number, or it is empty
constexpr std::uint16_t not_supported = 0x6A81;
constexpr std::uint16_t block_not_found = 0x6A82;  // beyond the card's 64 blocks
constexpr std::uint16_t wrong_p1p2 = 0x6B00;
constexpr std::uint16_t wrong_le_block = 0x6C10;  // exactly 16 bytes come
constexpr std::uint16_t wrong_le_uid = 0x6C04;    // exactly 4 bytes come
constexpr std::uint16_t unknown_ins = 0x6D00;
constexpr std::uint16_t unknown_cla = 0x6E00;

}  // namespace tovi::pcsc::sw
