#include "failure.h"

#include <cstdio>

#include "tovi_sim/status.h"

namespace tovi::cli {
namespace {

std::string status_byte_text(int code) {
    char number[8];
    std::snprintf(number, sizeof number, "0x%02X", static_cast<unsigned>(code & 0xFF));
    return number;
}

}  // namespace

Refused::Refused(std::string step, int code, Peer peer)
    : Refused(std::move(step), code, result_text(code, peer)) {}

Refused::Refused(std::string step, int code, const std::string& meaning)
    : std::runtime_error(step + ": " + meaning), step_(std::move(step)), code_(code) {}

int shown_code(int code) {
    switch (code) {
        case TOVI_E_SEND:
            return TOVI_ERR_SEND;
        case TOVI_E_RANGE:
            return TOVI_ERR_RANGE;
        case TOVI_E_VALUE_CHECK:
            return TOVI_ERR_VALUE_CHECK;
        case TOVI_E_VALUE_RANGE:
            return TOVI_ERR_VALUE_RANGE;
        case -1:
            return -1;
        default:
            return code < 0 ? TOVI_ERR_REPLY : code;
    }
}

std::string result_text(int code, Peer peer) {
    switch (code) {
        case TOVI_E_SEND:
            return "could not write to the port (17)";
        case TOVI_E_NO_REPLY:
            return "no reply from the reader (18)";
        case TOVI_E_RANGE:
            return "argument out of range (33)";
        case TOVI_E_VALUE_CHECK:
            return "value block failed its checks (34)";
        case TOVI_E_VALUE_RANGE:
            return "value range: the result would leave 0 to 4294967295 (35)";
        default:
            break;
    }
    // The library's other failures in its own words.
    if (code < -1)
        return std::string(tovi_strerror(code)) + " (" + std::to_string(shown_code(code)) + ")";
    if (code <= 0 || code > 255) return "result " + std::to_string(code);
    const std::string number = "reader status " + status_byte_text(code);
    const char* name = sim::status_text(static_cast<unsigned>(code));
    if (!name) return number;
    // Only the built-in reader's firmware is known; a real one may mean something else.
    if (peer == Peer::built_in) return std::string(name) + " (" + number + ")";
    return number + " (the virtual reader would mean: " + name + ")";
}

}  // namespace tovi::cli
