// How the classic exports hand a reply's data to the caller: whenever a valid reply came, also
// with a reader status, as hex text (or the raw characters) bounded by the room the header
// promises; with the library's own failures the buffer keeps what it held.
#pragma once

#include "compat/default_reader.h"
#include "link/frame_core.h"

namespace tovi::compat {

// Data bytes a reply may deliver into each classic buffer.
inline constexpr int kSerialRoom = 4;   // 9 bytes of text
inline constexpr int kBlockRoom = 16;   // 33 bytes of text
inline constexpr int kEepromRoom = 30;  // 61 bytes of text
inline constexpr int kKeypadRoom = 30;  // 31 bytes: the typed characters and a NUL

inline int deliver_classic(int result, const link::Reply& reply, bool raw, char* output,
                           int room_bytes) {
    if (result >= 0) link::deliver_reply(reply, raw, output, room_bytes);
    return classic_result(result);
}

// Arguments documented as bytes use only the low 8 bits of the int passed.
inline std::uint8_t low_byte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace tovi::compat
