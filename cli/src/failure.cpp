#include "failure.h"

#include <cstdio>

#include "tovi_sim/status.h"

namespace tovi::cli {

Refused::Refused(std::string step, int code) : Refused(std::move(step), code, result_text(code)) {}

Refused::Refused(std::string step, int code, const std::string& meaning)
    : std::runtime_error(step + ": " + meaning), step_(std::move(step)), code_(code) {}

std::string result_text(int code) {
    switch (code) {
        case 17:
            return "could not write to the port (17)";
        case 18:
            return "no reply from the reader (18)";
        case 33:
            return "argument out of range (33)";
        case 34:
            return "value block failed its checks (34)";
        case 35:
            return "value range: the result would leave 0 to 4294967295 (35)";
        default:
            break;
    }
    char number[8];
    std::snprintf(number, sizeof number, "0x%02X", static_cast<unsigned>(code & 0xFF));
    if (const char* name = code > 0 && code < 256 ? sim::status_text(code) : nullptr) {
        return std::string(name) + " (reader status " + number + ")";
    }
    return "reader status " + std::to_string(code);
}

void check(int code, const std::string& step) {
    if (code != 0) throw Refused(step, code);
}

}  // namespace tovi::cli
