// The pure part of the frame exchange: composing request frames, checking and decoding reply
// texts, and delivering reply data into a caller's buffer. No I/O here.
#pragma once

#include <cstdint>

namespace tovi::link {

inline constexpr char kEtx = 0x03;
inline constexpr int kFrameArea = 64;     // 63 characters and the terminating NUL
inline constexpr int kMaxReplyText = 64;  // characters of reply text after "60"
inline constexpr int kMaxReplyData = 30;  // data bytes that 64 characters carry
inline constexpr int kReplyBytes = kMaxReplyText / 2;

// Composes "60", head hex, field, optional hex of head[3] and head[4], ETX into `frame`
// (NUL-terminated). Returns the frame length without the NUL, or -1 when it would pass
// 63 characters (nothing is then sent).
int compose_request(const std::uint8_t* head, int head_length, const char* field,
                    bool append_trailing, char (&frame)[kFrameArea]);

struct Reply {
    std::uint8_t status = 0;
    std::uint8_t length = 0;               // LEN, the number of data bytes
    std::uint8_t bytes[kReplyBytes] = {};  // status, LEN, data; zero where the text gave none
    int data_count = 0;                    // data bytes the text carried
};

// Decodes a complete reply text (the characters between "60" and ETX, at most 64). A reply is
// valid only with an even number of characters, at least status and LEN, every character a
// hex digit (either case), and a LEN no larger than the data it carries. Frames carry no
// check sum: the hex text is the only redundancy, and of the 256 values a damaged character
// can take, 234 are no hex digit. A NUL is no digit either, so it cannot cut a reply short.
bool decode_reply(const char* text, int text_length, Reply& reply);

// Hex mode: the hex text of min(LEN, room) data bytes and a NUL. Raw mode: the data bytes up
// to the first zero byte, at most `room` of them, then a NUL.
void deliver_reply(const Reply& reply, bool raw, char* output, int room_bytes);

}  // namespace tovi::link
