/*
 * Tries out a nice value on a throwaway thread and reads current ones back from procfs; the two
 * functions share no state, so either can be called alone.
 */
#include "thread_priority.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace tovi::test {

bool may_raise_priority() {
    bool allowed = false;
    // A thread of its own, so that the test's thread keeps its nice value.
    std::thread([&allowed] {
        // Linux keeps niceness per thread, so passing the kernel's thread id changes this thread
        // alone.
        allowed = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -20) == 0;
    }).join();
    return allowed;
}

std::vector<int> thread_nice_values() {
    std::vector<int> values;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return values;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // A thread name may itself hold spaces or ')', so only the last ')' ends it. A thread gone
        // since the listing gives no text and is skipped.
        const auto name_end = text.rfind(')');
        if (name_end == std::string::npos) continue;
        // After the name: state (field 3) ... priority (18), nice (19).
        std::istringstream fields(text.substr(name_end + 2));
        std::string field;
        for (int number = 3; number <= 19 && fields >> field; ++number) {
            if (number == 19) values.push_back(std::stoi(field));
        }
    }
    ::closedir(tasks);
    return values;
}

}  // namespace tovi::test
