// Why a port did not open, in words a person at the reader can act on. The library answers
// only "did not open" or "opened, but its settings were refused"; the system's error number
// that the failed open left behind, and what the path is, say the rest.
#pragma once

#include <string>

namespace tovi::cli {

// `opened`: OpenComm's result; `error`: errno right after it (0 when the system said nothing).
// "" for a serial device that opened and refused its line settings: the rate is the suspect.
std::string port_problem(const std::string& path, int opened, int error);

}  // namespace tovi::cli
