/*
 * Turns a request into a frame, writes it to the reader's port and reads the answer back, showing
 * both directions to the trace hook when one is set. The exchange functions join the two halves
 * and stop after a failed send.
 */
#include "core/exchange.h"

#include <chrono>

#include "link/frame_io.h"
#include "tovi.h"

namespace tovi::core {
namespace {

double steady_seconds() {
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int send_request(Reader& reader, const Request& request) {
    char frame[link::kFrameArea];
    const int length = link::compose_request(request.head, request.head_length, request.field,
                                             request.append_trailing, frame);
    if (length < 0) return TOVI_E_SEND;
    const TraceHook& trace = reader.trace();
    // Traced before the write, so a frame that then fails to go out has still been shown.
    if (trace.fn != nullptr)
        trace.fn(trace.context, TOVI_TRACE_REQUEST, frame, length, steady_seconds());
    return link::write_frame(reader.port(), frame, length);
}

int receive_reply(Reader& reader, link::Reply& reply) {
    const TraceHook& trace = reader.trace();
    if (trace.fn == nullptr) return link::read_reply(reader.port(), reply, nullptr);
    link::Received received;
    const int result = link::read_reply(reader.port(), reply, &received);
    received.text[received.length] = '\0';
    // A nonzero reader status still traces as a good reply; only negative results count as bad.
    trace.fn(trace.context, result >= 0 ? TOVI_TRACE_REPLY : TOVI_TRACE_BAD_REPLY, received.text,
             received.length, steady_seconds());
    return result;
}

int exchange(Reader& reader, const Request& request, link::Reply& reply) {
    const int sent = send_request(reader, request);
    if (sent != TOVI_OK) return sent;
    return receive_reply(reader, reply);
}

int exchange(Reader& reader, const Request& request) {
    link::Reply reply;
    return exchange(reader, request, reply);
}

}  // namespace tovi::core
