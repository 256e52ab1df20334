// One exchange on a reader: the request frame out (after the purge), its reply in, both shown
// to the reader's trace. Results are a status byte 0-255 or a negative TOVI_E_ value.
#pragma once

#include <cstdint>

#include "core/reader.h"
#include "link/frame_core.h"

namespace tovi::core {

// One request frame: head bytes, how many of them go before the field, the hex text field,
// and whether head bytes 3 and 4 follow the field.
struct Request {
    const std::uint8_t* head;
    int head_length;
    const char* field = "";
    bool append_trailing = false;
};

// Composes and writes the request: TOVI_OK, or TOVI_E_SEND when it did not go out whole.
int send_request(Reader& reader, const Request& request);
// Reads one reply into `reply`: its status byte, or TOVI_E_NO_REPLY, TOVI_E_BROKEN_REPLY,
// TOVI_E_IO.
int receive_reply(Reader& reader, link::Reply& reply);
// Both, the reply read only when the request went out whole.
int exchange(Reader& reader, const Request& request, link::Reply& reply);
// The same, for a command whose reply matters only for its status.
int exchange(Reader& reader, const Request& request);

}  // namespace tovi::core
