#include "link/frame_io.h"

#include "link/frame_timing.h"
#include "link/transfer.h"
#include "tovi.h"

namespace tovi::link {
namespace {

// One timed read that also keeps what it got for the trace.
int read_some(Port* port, char* into, int count, int timeout, Received* received) {
    const int got = timed_read(port, into, count, timeout);
    if (received != nullptr && got > 0) {
        for (int i = 0; i < got; ++i) received->text[received->length++] = into[i];
    }
    return got;
}

int failed_read(int got) {
    return got == kTransferFailed ? TOVI_E_IO : TOVI_E_BROKEN_REPLY;
}

}  // namespace

int write_frame(Port* port, const char* frame, int length) {
    return purge_and_write(port, frame, length, kWriteTimeout) == length ? TOVI_OK : TOVI_E_SEND;
}

int read_reply(Port* port, Reply& reply, Received* received) {
    char header[2] = {};
    char text[kMaxReplyText + 1] = {};
    const int got = read_some(port, header, 2, kPrefixTimeout, received);
    if (got == 0) return TOVI_E_NO_REPLY;
    if (got != 2) return failed_read(got);
    if (header[0] != '6' || header[1] != '0') return TOVI_E_BROKEN_REPLY;
    // One character per read, each with its own limit. A character that does not come in
    // time ends the reply as broken: a cut reply is never taken for a good one.
    int length = 0;
    for (;;) {
        const int one = read_some(port, text + length, 1, kCharTimeout, received);
        if (one != 1) return failed_read(one);
        if (text[length] == kEtx) break;
        if (++length == kMaxReplyText) {
            // A full reply's ETX is still a character time away: take it now, so that it
            // cannot arrive after the next request's purge and spoil the next reply's prefix.
            char tail = 0;
            read_some(port, &tail, 1, kCharTimeout, received);
            break;
        }
    }
    // A NUL that came on the wire stays in the text, where the reply check refuses it.
    if (!decode_reply(text, length, reply)) return TOVI_E_BROKEN_REPLY;
    return reply.status;
}

}  // namespace tovi::link
