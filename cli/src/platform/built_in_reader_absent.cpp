// Windows has no pseudo-terminal for the built-in virtual reader: the port must be named.
#include "built_in_reader.h"
#include "failure.h"

namespace tovi::cli {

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
