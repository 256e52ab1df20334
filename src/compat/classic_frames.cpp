// Send_Frame and Receive_Frame on the default reader, with the classic results.
#include "compat/classic_delivery.h"
#include "core/exchange.h"
#include "link/frame.h"

using tovi::compat::run_on_default;
using tovi::core::Reader;

// The lock covers the sending alone. Another thread's call can run before Receive_Frame, so
// callers that share the reader must keep the pair together.
int Send_Frame(const std::uint8_t* head, int head_length, const char* field, int append_trailing) {
    return run_on_default([&](Reader& r) {
        return tovi::compat::classic_result(
            tovi::core::send_request(r, {head, head_length, field, append_trailing != 0}));
    });
}

// The room counts data bytes, not characters: 16 needs 33 characters as hex text but 17 when raw.
int Receive_Frame(char* output, int raw, int room_bytes) {
    return run_on_default([&](Reader& r) {
        tovi::link::Reply reply;
        const int result = tovi::core::receive_reply(r, reply);
        return tovi::compat::deliver_classic(result, reply, raw != 0, output, room_bytes);
    });
}
