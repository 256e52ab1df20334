/*
 * Turns an event into short fixed text, with the parameter shown only for the buzzer.
 */
#include "tovi_sim/event.h"

#include "link/hex.h"

namespace tovi::sim {

std::string to_string(const Event& event) {
    switch (event.kind) {
        case EventKind::error_sound:
            return "error sound";
        case EventKind::ok_sound:
            return "ok sound";
        case EventKind::buzzer: {
            std::string text = "buzzer ";
            // High nibble first, leading zero kept: 0x05 gives "buzzer 05".
            text += tovi::hex_digit(event.param >> 4);
            text += tovi::hex_digit(event.param & 0x0F);
            return text;
        }
        case EventKind::reset:
            return "reset";
    }
    // Reached when kind matches none of the cases.
    return "unknown";
}

}  // namespace tovi::sim
