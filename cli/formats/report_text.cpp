/*
 * Turns the report into UTF-8 in a single pass, one character per turn of the loop.
 */
#include "report_text.h"

namespace tovi::cli {

std::string cp936_report_to_utf8(std::string_view report) {
    std::string out;
    // Half as much again covers a report made of pairs, each growing from two bytes to three.
    out.reserve(report.size() + report.size() / 2);
    for (std::size_t i = 0; i < report.size(); ++i) {
        const auto lead = static_cast<unsigned char>(report[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        // Code page 936 leads 0x81 to 0xFE and trails 0x40 to 0xFE (not 0x7F).
        const bool pair = lead >= 0x81 && lead <= 0xFE && i + 1 < report.size() &&
                          static_cast<unsigned char>(report[i + 1]) >= 0x40 &&
                          static_cast<unsigned char>(report[i + 1]) != 0x7F &&
                          static_cast<unsigned char>(report[i + 1]) != 0xFF;
        // Zero for an unpaired byte matches neither wide character below.
        const unsigned trail = pair ? static_cast<unsigned char>(report[i + 1]) : 0;
        // The next byte is skipped only when it completes a pair, so 81 0A gives U+FFFD and keeps
        // the line break.
        if (pair) ++i;
        if (lead == 0xA1 && trail == 0xAA) {
            out += "\xE2\x80\x94";
        } else if (lead == 0xA3 && trail == 0xBA) {
            out += "\xEF\xBC\x9A";
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

}  // namespace tovi::cli
