// The classic frame calls over the compatibility layer's default reader, with the classic
// results (TOVI_ERR_SEND, TOVI_ERR_REPLY), as the tests of the frame rules drive them. The
// library itself exchanges frames through core/exchange.h; these are defined in src/compat.
#pragma once

#include <cstdint>

#include "link/frame_timing.h"

// Writes "60", the hex of head[0 .. head_length-1], the text field unchanged, with
// append_trailing the hex of head[3] and head[4], then ETX. TOVI_OK when written whole, else
// TOVI_ERR_SEND.
int Send_Frame(const std::uint8_t* head, int head_length, const char* field, int append_trailing);

// Reads one reply frame and delivers its data into `output`, which has room for
// `room_bytes` data bytes: hex mode (raw 0) writes at most 2 x room_bytes + 1 characters,
// raw mode at most room_bytes + 1. Returns the status byte, or TOVI_ERR_REPLY with `output`
// untouched.
int Receive_Frame(char* output, int raw, int room_bytes);
