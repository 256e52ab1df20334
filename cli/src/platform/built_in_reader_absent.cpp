// Windows has no pseudo-terminal for the built-in virtual reader: the port must be named.
#include <cstdio>

#include "built_in_reader.h"
#include "failure.h"

namespace tovi::cli {

std::string printable_frame(const std::string& frame) {
    std::string text;
    for (const char c : frame) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x03) {
            text += "<ETX>";
        } else if (byte < 0x20 || byte > 0x7E) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "<%02X>", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

// The virtual reader's decoder is not in the Windows build: the frame speaks for itself.
std::string frame_meaning(bool, const std::string&) {
    return "";
}

std::unique_ptr<BuiltInReader> start_built_in_reader(const BuiltInReaderOptions&, const Output&) {
    throw UsageError(
        "no --port or TOVI_PORT: on Windows --port COMn is required (the built-in virtual "
        "reader needs a pseudo-terminal, which Windows lacks)");
}

const char* port_option_help() {
    return "serial port of the reader, required on Windows: COM3, or \\\\.\\COM12 above COM9";
}

const char* no_port_note() {
    return "On Windows --port COMn (or TOVI_PORT) is required: the built-in virtual reader of\n"
           "the Linux build needs a pseudo-terminal. ";
}

}  // namespace tovi::cli
