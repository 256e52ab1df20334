// The frame exchange with the reader: one request frame out, one reply frame in.
#pragma once

#include <cstdint>

// Result of Send_Frame when the frame was not written whole (or would not fit).
inline constexpr int kFrameNotWritten = 17;
// Result of Receive_Frame when no valid reply arrived.
inline constexpr int kNoValidReply = 18;

// Writes "60", the hex of head[0 .. head_length-1], the text field unchanged, with
// append_trailing the hex of head[3] and head[4], then ETX. 0 when written whole, else 17.
int Send_Frame(const std::uint8_t* head, int head_length, const char* field, int append_trailing);

// Reads one reply frame and delivers its data into `output`, which has room for
// `room_bytes` data bytes: hex mode (raw 0) writes at most 2 x room_bytes + 1 characters,
// raw mode at most room_bytes + 1. Returns the status byte, or 18 with `output` untouched.
int Receive_Frame(char* output, int raw, int room_bytes);
