/*
 * Sends one command frame and, except in send_only, goes on to receive the reader's answer; a
 * failed send returns its code with no receive attempted.
 */
#include "commands/exchange.h"

#include "link/frame.h"
#include "tovi.h"

namespace tovi::commands {

Field::Field(const char* text, int width) {
    if (width > kCapacity) width = kCapacity;
    int n = 0;
    // The width is tested first, so a text with no NUL is not read past `width` characters.
    while (n < width && text[n] != '\0') {
        text_[n] = text[n];
        ++n;
    }
    text_[n] = '\0';
}

int exchange(const Request& request, char* output, int raw, int room_bytes) {
    const int sent = Send_Frame(request.head, request.head_length, request.field,
                                request.append_trailing ? 1 : 0);
    if (sent != TOVI_OK) return sent;
    return Receive_Frame(output, raw, room_bytes);
}

int exchange(const Request& request) {
    // The answer's text is dropped here; only the status reaches the caller.
    char scratch[2 * kScratchRoom + 1];
    return exchange(request, scratch, 0, kScratchRoom);
}

int send_only(const Request& request) {
    return Send_Frame(request.head, request.head_length, request.field,
                      request.append_trailing ? 1 : 0);
}

}  // namespace tovi::commands
