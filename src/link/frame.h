// The frame exchange with the reader: one request frame out, one reply frame in.
#pragma once

#include <cstdint>

namespace tovi::link {

// Time limits of one exchange, in milliseconds. Read_Comm adds 8 ms per byte asked for.
inline constexpr int kWriteTimeout = 20;
inline constexpr int kPrefixTimeout = 40;  // the two characters "60"
inline constexpr int kCharTimeout = 20;    // each later character, read one at a time
inline constexpr int kPrefixLimitMs = kPrefixTimeout + 8 * 2;
inline constexpr int kCharLimitMs = kCharTimeout + 8 * 1;
// The longest the reply side of one exchange can take: the prefix, 64 characters of text and
// the ETX that follows a full reply, each just within its limit.
inline constexpr int kLongestReplyMs = kPrefixLimitMs + (64 + 1) * kCharLimitMs;

}  // namespace tovi::link

// Writes "60", the hex of head[0 .. head_length-1], the text field unchanged, with
// append_trailing the hex of head[3] and head[4], then ETX. TOVI_OK when written whole, else
// TOVI_ERR_SEND.
int Send_Frame(const std::uint8_t* head, int head_length, const char* field, int append_trailing);

// Reads one reply frame and delivers its data into `output`, which has room for
// `room_bytes` data bytes: hex mode (raw 0) writes at most 2 x room_bytes + 1 characters,
// raw mode at most room_bytes + 1. Returns the status byte, or TOVI_ERR_REPLY with `output`
// untouched.
int Receive_Frame(char* output, int raw, int room_bytes);
