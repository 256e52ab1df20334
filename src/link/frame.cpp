// The I/O shell of the frame exchange: the port calls around the pure frame core.
#include "link/frame.h"

#include "link/frame_core.h"
#include "tovi.h"

using tovi::link::kCharTimeout;
using tovi::link::kPrefixTimeout;
using tovi::link::kWriteTimeout;

int Send_Frame(const std::uint8_t* head, int head_length, const char* field, int append_trailing) {
    char frame[tovi::link::kFrameArea];
    const int length =
        tovi::link::compose_request(head, head_length, field, append_trailing != 0, frame);
    if (length < 0) return TOVI_ERR_SEND;
    return Write_Comm(frame, length, kWriteTimeout) == length ? TOVI_OK : TOVI_ERR_SEND;
}

int Receive_Frame(char* output, int raw, int room_bytes) {
    char header[3] = {};
    char text[tovi::link::kMaxReplyText + 1] = {};
    if (Read_Comm(header, 2, kPrefixTimeout) != 2 || header[0] != '6' || header[1] != '0') {
        return TOVI_ERR_REPLY;
    }
    // One character per read, each with its own limit. A character that does not come in
    // time ends the reply as broken: a cut reply is never taken for a good one.
    int length = 0;
    for (;;) {
        if (Read_Comm(text + length, 1, kCharTimeout) != 1) return TOVI_ERR_REPLY;
        if (text[length] == tovi::link::kEtx) break;
        if (++length == tovi::link::kMaxReplyText) {
            // A full reply's ETX is still a character time away: take it now, so that it
            // cannot arrive after the next request's purge and spoil the next reply's prefix.
            char tail = 0;
            Read_Comm(&tail, 1, kCharTimeout);
            break;
        }
    }
    // A NUL that came on the wire stays in the text, where the reply check refuses it.
    tovi::link::Reply reply;
    if (!tovi::link::decode_reply(text, length, reply)) return TOVI_ERR_REPLY;
    tovi::link::deliver_reply(reply, raw != 0, output, room_bytes);
    return reply.status;
}
