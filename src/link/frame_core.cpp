/*
 * Builds request frames as hex text and turns reply text back into bytes for the caller. A reply
 * passes through decode_reply first, and the Reply it fills is what deliver_reply copies out, as
 * hex or as raw characters. Nothing is kept between calls.
 */
#include "link/frame_core.h"

#include <algorithm>
#include <cstring>

#include "link/hex.h"

namespace tovi::link {

int compose_request(const std::uint8_t* head, int head_length, const char* field,
                    bool append_trailing, char (&frame)[kFrameArea]) {
    const int field_length = static_cast<int>(std::strlen(field));
    // Five head bytes, a 32-character field and the trailing pair give 2 + 10 + 32 + 4 + 1 = 49.
    const int length =
        2 + 2 * std::max(head_length, 0) + field_length + (append_trailing ? 4 : 0) + 1;
    std::memset(frame, 0, sizeof frame);
    if (length > kFrameArea - 1) return -1;
    frame[0] = '6';
    frame[1] = '0';
    int pos = 2;
    encode_hex(head, frame + pos, head_length);
    pos += 2 * std::max(head_length, 0);
    std::memcpy(frame + pos, field, static_cast<std::size_t>(field_length));
    pos += field_length;
    if (append_trailing) {
        // Reads head[3] and head[4] whatever head_length says, so head must hold five bytes here.
        encode_hex(head + 3, frame + pos, 2);
        pos += 4;
    }
    frame[pos++] = kEtx;
    frame[pos] = '\0';
    return pos;
}

bool decode_reply(const char* text, int text_length, Reply& reply) {
    reply = Reply{};
    if (text_length < 4 || text_length > kMaxReplyText || text_length % 2 != 0) return false;
    // decode_hex accepts any character, so non-digits must be refused before it runs.
    if (!std::all_of(text, text + text_length, is_hex_digit)) return false;
    decode_hex(text, reply.bytes, text_length);
    reply.status = reply.bytes[0];
    reply.length = reply.bytes[1];
    reply.data_count = text_length / 2 - 2;
    return reply.length <= reply.data_count;
}

void deliver_reply(const Reply& reply, bool raw, char* output, int room_bytes) {
    const int room = std::clamp(room_bytes, 0, kMaxReplyData);
    const std::uint8_t* data = reply.bytes + 2;
    if (!raw) {
        encode_hex(data, output, std::min<int>(reply.length, room));
        return;
    }
    // LEN plays no part here: a zero byte or the room ends the copy.
    int n = 0;
    while (n < room && data[n] != 0) {
        output[n] = static_cast<char>(data[n]);
        ++n;
    }
    output[n] = '\0';
}

}  // namespace tovi::link
