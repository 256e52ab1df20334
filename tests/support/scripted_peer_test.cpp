// The scripted peer's own promise to the tests that use it: its thread serves at its raised
// priority from the moment the peer exists, since a test's first exchange follows at once.
#include "scripted_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "thread_priority.h"

namespace tovi::test {
namespace {

// How many threads of this process run at nice -20.
long threads_at_nice_minus_20() {
    const std::vector<int> nice = thread_nice_values();
    return static_cast<long>(std::count(nice.begin(), nice.end(), -20));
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
