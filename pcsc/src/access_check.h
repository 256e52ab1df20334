// The library's own rule for access bits (tovi_CheckControl), for trailers about to be written.
#pragma once

#include <cstdint>

namespace tovi::pcsc {

// `access_bits`: trailer bytes 6 to 9.
bool access_bits_consistent(const std::uint8_t* access_bits);

}  // namespace tovi::pcsc
