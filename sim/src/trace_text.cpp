/*
 * Puts frames into words for a trace. printable_frame() shows the raw characters, while
 * describe_request() and describe_reply() first have frame_bytes() undo the hex and then read the
 * bytes by position: command or status at 0, length at 1, parameters or data from 2. Text that
 * cannot be decoded gives "?", and a known command with the wrong number of bytes mostly ends as
 * "malformed".
 */
#include "tovi_sim/trace_text.h"

#include <cctype>
#include <vector>

#include "link/hex.h"
#include "tovi_sim/reader_model.h"
#include "tovi_sim/status.h"

namespace tovi::sim {
namespace {

std::string hex_byte(unsigned value) {
    return {tovi::hex_digit((value >> 4) & 0x0F), tovi::hex_digit(value & 0x0F)};
}

std::string hex_bytes(const std::vector<std::uint8_t>& bytes, std::size_t first) {
    std::string text;
    for (std::size_t i = first; i < bytes.size(); ++i) text += hex_byte(bytes[i]);
    return text;
}

// The frame's bytes after "60" (command or status first), when it has sound hex text.
std::optional<std::vector<std::uint8_t>> frame_bytes(const std::string& frame) {
    if (frame.size() < 3 || frame.compare(0, 2, "60") != 0 || frame.back() != kEtx) {
        return std::nullopt;
    }
    const std::string text = frame.substr(2, frame.size() - 3);
    // Four digits are the least that hold two bytes, so callers may read b[0] and start at index 2
    // without a test. LEN is not compared with the real size here, unlike in parse_request().
    if (text.size() < 4 || text.size() % 2 != 0) return std::nullopt;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(text.size() / 2);
    tovi::decode_hex(text.c_str(), bytes.data(), static_cast<int>(text.size()));
    return bytes;
}

// The same four mode codes as key_type_of_mode(), but an unknown one is shown as its number, so
// that the trace still tells what the host sent.
std::string key_name(std::uint8_t mode) {
    if (mode == 0x00 || mode == 0x60) return "key A";
    if (mode == 0x01 || mode == 0x61) return "key B";
    return "mode " + hex_byte(mode);
}

const char* status_meaning(unsigned status) {
    // A null text means the status has no known meaning; it must not reach the string
    // concatenation in describe_reply().
    const char* text = status_text(status);
    return text != nullptr ? text : "?";
}

}  // namespace

std::string printable_frame(const std::string& frame) {
    std::string text;
    for (char c : frame) {
        // char may be signed, and a byte from 0x80 up would then compare as negative and print
        // wrongly.
        const auto code = static_cast<unsigned char>(c);
        // Tested before the range check, because ETX is itself a control character and would
        // otherwise come out as a hex code.
        if (code == static_cast<unsigned char>(kEtx)) {
            text += "<ETX>";
        } else if (code < 0x20 || code >= 0x7F) {
            text += "<" + hex_byte(code) + ">";
        } else {
            text += c;
        }
    }
    return text;
}

std::string describe_request(const std::string& frame) {
    const auto parsed = frame_bytes(frame);
    if (!parsed) return "?";
    const auto& b = *parsed;
    const std::size_t n = b.size();
    switch (b[0]) {
        case 0x41:
            // n counts command and LEN too, so one parameter makes 3: the bytes 41 01 26 read
            // "request idle cards".
            if (n == 3) return b[2] == 0x26 ? "request idle cards" : "request all cards";
            break;
        case 0x42:
            return "anticollision";
        case 0x43:
            if (n == 6) return "select " + hex_bytes(b, 2);
            break;
        case 0x4C:
        case 0x52:
            if (n == 10) {
                return "load " + key_name(b[2]) + " sector " + std::to_string(b[3]) +
                       (b[0] == 0x4C ? " (RAM)" : " (EEPROM)");
            }
            break;
        case 0x44:
        case 0x53:
            if (n == 9) {
                // The sector is the sixth parameter, after the mode and four bytes in b[3] to
                // b[6], hence index 7.
                return "authenticate " + key_name(b[2]) + " sector " + std::to_string(b[7]) +
                       (b[0] == 0x44 ? " (RAM keys)" : " (EEPROM keys)");
            }
            break;
        case 0x46:
            if (n == 3) return "read block " + std::to_string(b[2]);
            break;
        case 0x47:
            if (n >= 3) return "write block " + std::to_string(b[2]) + ": " + hex_bytes(b, 3);
            break;
        case 0x4A:
            if (n == 3) {
                switch (b[2]) {
                    case 1:
                        return "keypad: PIN entry";
                    case 2:
                        return "keypad: PIN re-entry";
                    case 3:
                        return "keypad: error sound";
                    case 4:
                        return "keypad: OK sound";
                    default:
                        // An unknown keypad function leaves both switches and ends as "malformed",
                        // like a wrong size.
                        break;
                }
            }
            break;
        case 0x50:
            if (n == 4) return "EEPROM read " + hex_byte(b[2]) + ", " + std::to_string(b[3]);
            break;
        case 0x51:
            // b[3] is the count byte, which the text leaves out; the data to write starts at index
            // 4.
            if (n >= 4) return "EEPROM write " + hex_byte(b[2]) + ": " + hex_bytes(b, 4);
            break;
        case 0x55:
            if (n == 3) return "buzzer " + hex_byte(b[2]);
            break;
        case 0x4E:
            return "reset";
        default:
            return "unknown command " + hex_byte(b[0]);
    }
    return "malformed";
}

std::string describe_reply(const std::string& frame) {
    const auto parsed = frame_bytes(frame);
    if (!parsed) return "?";
    const auto& b = *parsed;
    // Any status but 0 is shown by number and meaning alone; data that came with it is not
    // printed.
    if (b[0] != 0) return "status " + hex_byte(b[0]) + " (" + status_meaning(b[0]) + ")";
    const std::string data = hex_bytes(b, 2);
    return data.empty() ? "ok" : "ok: " + data;
}

}  // namespace tovi::sim
