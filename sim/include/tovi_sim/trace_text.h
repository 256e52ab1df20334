// The readable protocol trace, each frame with what it means: tovi-sim --trace, the workbench.
#pragma once

#include <string>

namespace tovi::sim {

// "6046010403" with ETX shown as "<ETX>" and other control bytes as "<xx>".
std::string printable_frame(const std::string& frame);
// "read block 4", "authenticate key A sector 2 (RAM keys)", ... or "?" for what is no request.
std::string describe_request(const std::string& frame);
// "ok", "ok: 1A2B3C4D", "status 05 (refused by the access conditions)".
std::string describe_reply(const std::string& frame);

}  // namespace tovi::sim
