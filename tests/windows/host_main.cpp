// The Windows host: loads ToviDLL.dll as applications do and drives a reader through it.
//   tovi_win_host GROUP PORT [--uid HEX8] [--pin DIGITS] [--golden DIR]
//                 [--second-port PORT --second-uid HEX8]   (the handles group: two readers)
// GROUP is one of the names below or "all". The exit code is the number of failed checks
// (at most 100), so that CTest sees a failure; a crash exits non-zero as well.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_groups.h"

namespace {

using namespace tovi::winhost;

struct NamedGroup {
    const char* name;
    Group run;
};

constexpr NamedGroup kGroups[] = {
    {"port", check_port},
    {"codec", check_codec},
    {"card", check_card_road},
    {"value", check_value_purse},
    {"trailer", check_trailer_update},
    {"eeprom", check_eeprom},
    {"keypad", check_keypad},
    {"handles", check_handles},
};

int usage() {
    std::printf(
        "usage: tovi_win_host GROUP PORT [--uid HEX8] [--pin DIGITS] [--golden DIR]\n"
        "       [--second-port PORT --second-uid HEX8]\n"
        "groups: all");
    for (const auto& group : kGroups) std::printf(" %s", group.name);
    std::printf("\n");
    return 101;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string wanted = argv[1];
    HostOptions options;
    options.port = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--uid") == 0)
            options.uid = argv[i + 1];
        else if (std::strcmp(argv[i], "--pin") == 0)
            options.pin = argv[i + 1];
        else if (std::strcmp(argv[i], "--golden") == 0)
            options.golden_dir = argv[i + 1];
        else if (std::strcmp(argv[i], "--second-port") == 0)
            options.second_port = argv[i + 1];
        else if (std::strcmp(argv[i], "--second-uid") == 0)
            options.second_uid = argv[i + 1];
        else
            return usage();
    }
    const bool known =
        wanted == "all" || std::any_of(std::begin(kGroups), std::end(kGroups),
                                       [&](const auto& g) { return wanted == g.name; });
    if (!known) return usage();

    Checks checks;
    {
        ToviBinding dll("ToviDLL.dll", checks);
        if (dll.complete()) {
            for (const auto& group : kGroups) {
                if (wanted != "all" && wanted != group.name) continue;
                std::printf("group %s on %s%s\n", group.name, options.port.c_str(),
                            under_wine() ? " (under Wine)" : "");
                group.run(dll, options, checks);
            }
        }
    }
    std::printf("%d checks, %d failed\n", checks.run(), checks.failed());
    std::fflush(stdout);
    return std::min(checks.failed(), 100);
}
