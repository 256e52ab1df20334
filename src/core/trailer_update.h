// One-call rewrite of a sector trailer over a reader whose lock the caller holds: the whole
// card road, a read of the trailer, some of its characters replaced, and the write.
#pragma once

#include <cstdint>

#include "core/reader.h"

namespace tovi::core {

enum class TrailerChange { keys, access_bits };

// The failing step's own result and its number (TOVI_STEP_*), or TOVI_OK and 0.
struct TrailerOutcome {
    int result = 0;
    int step = 0;
};

// `key` is the hex text of the sector's current key. For keys, `first` and `second` are the
// texts of the new key A and key B (12 characters each); for access bits `first` is their 8
// characters. A text that ends sooner leaves its NUL in the trailer, so the write sends only
// up to there.
TrailerOutcome rewrite_trailer(Reader& reader, std::uint8_t mode, std::uint8_t sector,
                               const char* key, TrailerChange change, const char* first,
                               const char* second);

}  // namespace tovi::core
