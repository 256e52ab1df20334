// The classic exports' one reader per process, and how their results map from the reader
// handles' result space onto the classic numbers.
#pragma once

#include <mutex>

#include "core/reader.h"
#include "tovi.h"

namespace tovi::compat {

// Lives for the whole process and is deliberately never destroyed: the library does not close
// a port left open when it is unloaded. Its port is null while none is open.
core::Reader& default_reader();

// Runs `call(reader)` on the default reader with its lock held: each classic call is whole.
template <typename Call>
auto run_on_default(Call call) {
    core::Reader& reader = default_reader();
    std::lock_guard<std::mutex> hold(reader.lock());
    return call(reader);
}

// The classic number of a result: status bytes as they are, the library's own failures as
// 17, 18, 33, 34, 35.
inline int classic_result(int result) {
    switch (result) {
        case TOVI_E_SEND:
            return TOVI_ERR_SEND;
        case TOVI_E_RANGE:
            return TOVI_ERR_RANGE;
        case TOVI_E_VALUE_CHECK:
            return TOVI_ERR_VALUE_CHECK;
        case TOVI_E_VALUE_RANGE:
            return TOVI_ERR_VALUE_RANGE;
        default:
            // No reply, a broken one, or a port that failed under the read.
            return result < 0 ? TOVI_ERR_REPLY : result;
    }
}

}  // namespace tovi::compat
