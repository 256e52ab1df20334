// Opens the workbench's address in the person's browser, where there is a desktop to show it.
#pragma once

#include <string>

namespace tovi::cli::ui {

// False when there is no display (a server, a CI job) or no launcher; the address printed on
// standard output is then the way in. `address` is the server's own: digits and hex only.
bool open_in_browser(const std::string& address);

}  // namespace tovi::cli::ui
