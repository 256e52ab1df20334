// How the reader handles hand a reply's data to the caller: as bytes, bounded by the room
// given, and only when the command succeeded.
#pragma once

#include "link/frame_core.h"

namespace tovi::core {

// For an output of a fixed size: a reader status passes as it came; fewer data bytes than
// `size` are TOVI_E_SHORT_REPLY; otherwise the first `size` go to `output`.
int deliver_exactly(int result, const link::Reply& reply, unsigned char* output, int size);

// The same for an output the caller may leave out (NULL): nothing is then asked of the reply.
inline int deliver_if_wanted(int result, const link::Reply& reply, unsigned char* output,
                             int size) {
    if (output == nullptr) return result;
    return deliver_exactly(result, reply, output, size);
}

// For an output with a room and a length: the data bytes (up to the first zero byte when
// `to_zero`), at most `room` of them, TOVI_E_OVERFLOW when more came. `length` is set always.
int deliver_up_to(int result, const link::Reply& reply, bool to_zero, unsigned char* output,
                  int room, int* length);

}  // namespace tovi::core
