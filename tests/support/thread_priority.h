// What the tests can learn of this process's threads' priorities: whether a thread may raise
// its own, and the nice value each thread runs at now.
#pragma once

#include <vector>

namespace tovi::test {

// Whether a thread of this process may take nice -20 (root, or CAP_SYS_NICE / RLIMIT_NICE).
bool may_raise_priority();

// The nice value of every thread of this process, from /proc/self/task/TID/stat.
std::vector<int> thread_nice_values();

}  // namespace tovi::test
