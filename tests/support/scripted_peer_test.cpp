// The scripted peer's own promise to the tests that use it: its thread serves at its raised
// priority from the moment the peer exists, since a test's first exchange follows at once.
#include "scripted_peer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tovi::test {
namespace {

bool may_raise_priority() {
    bool allowed = false;
    std::thread([&allowed] {
        allowed = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -20) == 0;
    }).join();
    return allowed;
}

// How many threads of this process run at nice -20 (field 19 of /proc/self/task/TID/stat).
long threads_at_nice_minus_20() {
    long count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto name_end = text.rfind(')');
        if (name_end == std::string::npos) continue;
        std::istringstream fields(text.substr(name_end + 2));  // from field 3, the state
        std::string field;
        for (int number = 3; number <= 19 && fields >> field; ++number) {
            if (number == 19 && field == "-20") ++count;
        }
    }
    ::closedir(tasks);
    return count;
}

TEST(ScriptedPeer, ItsThreadHasItsPriorityWhenTheConstructorReturns) {
    if (!may_raise_priority()) GTEST_SKIP() << "no privilege to raise a thread's priority";
    for (int round = 0; round < 20; ++round) {
        ScriptedPeer peer;
        EXPECT_EQ(threads_at_nice_minus_20(), 1) << "round " << round;
    }
}

}  // namespace
}  // namespace tovi::test
