#include "browser.h"

#include <cstdlib>

namespace tovi::cli::ui {

bool open_in_browser(const std::string& address) {
#ifdef _WIN32
    return std::system(("start \"\" \"" + address + "\"").c_str()) == 0;
#else
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
#ifdef __APPLE__
    const std::string launcher = "open";
#else
    const std::string launcher = "xdg-open";
#endif
    return std::system((launcher + " '" + address + "' >/dev/null 2>&1 &").c_str()) == 0;
#endif
}

}  // namespace tovi::cli::ui
