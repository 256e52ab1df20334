// What every reader-handle function does first: a null reader or pointer is TOVI_E_ARGUMENT,
// an int outside its range is TOVI_E_RANGE (no low-byte rule), then the call runs whole under
// the reader's lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/reader.h"
#include "link/hex.h"
#include "tovi.h"

namespace tovi::core {

inline bool in_range(int value, int low, int high) {
    return value >= low && value <= high;
}
inline bool is_byte(int value) {
    return in_range(value, 0, 255);
}
inline std::uint8_t as_byte(int value) {
    return static_cast<std::uint8_t>(value);
}

// Bytes as the hex text a frame carries.
template <int Bytes>
struct HexOf {
    explicit HexOf(const unsigned char* bytes) { encode_hex(bytes, text, Bytes); }
    char text[2 * Bytes + 1];
};

// Runs `call(reader)` with the reader's lock held.
template <typename Call>
int run_locked(tovi_reader* reader, Call call) {
    if (reader == nullptr) return TOVI_E_ARGUMENT;
    std::lock_guard<std::mutex> hold(reader->lock());
    return call(*reader);
}

}  // namespace tovi::core
