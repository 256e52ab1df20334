// The I/O shell of the frame exchange over one Port: a composed request out, one reply in.
// Results are those of the reader handles: a status byte 0-255 or a negative TOVI_E_ value.
#pragma once

#include "link/frame_core.h"
#include "link/port.h"

namespace tovi::link {

// The characters of one reply as they came, "60" and ETX included, for a trace.
struct Received {
    char text[2 + kMaxReplyText + 2] = {};  // prefix, text, ETX and a NUL
    int length = 0;
};

// Purges the port and writes `frame` whole: TOVI_OK or TOVI_E_SEND.
int write_frame(Port* port, const char* frame, int length);

// Reads one reply: its status byte with `reply` decoded, TOVI_E_NO_REPLY when nothing came,
// TOVI_E_BROKEN_REPLY when what came is no valid reply, TOVI_E_IO when the port failed. When
// `received` is given it gets every character read.
int read_reply(Port* port, Reply& reply, Received* received);

}  // namespace tovi::link
