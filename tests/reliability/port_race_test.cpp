// Processes that start OpenComm on one port at the same instant: exactly one gets it, every
// other one is refused with 1, and the port is free again once the winner has closed it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "pty_pair.h"
#include "tovi.h"

namespace {

// A child: waits for the start signal, tries the port, reports its result, holds the port until
// every contestant has reported, then closes it.
[[noreturn]] void contest(const std::string& path, int start_fd, int result_fd, int hold_fd) {
    char byte = 0;
    while (::read(start_fd, &byte, 1) > 0) {
    }
    const auto result = static_cast<char>(OpenComm(path.c_str(), 9600));
    if (::write(result_fd, &result, 1) != 1) _exit(2);
    while (::read(hold_fd, &byte, 1) > 0) {
    }
    if (result == TOVI_OPEN_OK && CloseComm() != TOVI_CLOSE_OK) _exit(3);
    _exit(0);
}

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    ~Pipe() {
        if (read_end >= 0) ::close(read_end);
        if (write_end >= 0) ::close(write_end);
    }
    void close_write() {
        ::close(write_end);
        write_end = -1;
    }
};

class PortRace : public ::testing::TestWithParam<int> {};

TEST_P(PortRace, ExactlyOneProcessOpensThePort) {
    const int contestants = GetParam();
    tovi::test::PtyPair pty;
    for (int round = 0; round < 25; ++round) {
        Pipe start, results, hold;
        ASSERT_GE(start.read_end, 0);
        ASSERT_GE(results.read_end, 0);
        ASSERT_GE(hold.read_end, 0);
        std::vector<pid_t> children;
        for (int i = 0; i < contestants; ++i) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start.write_end);
                ::close(hold.write_end);
                ::close(results.read_end);
                contest(pty.path(), start.read_end, results.write_end, hold.read_end);
            }
            children.push_back(child);
        }
        start.close_write();  // every child's read returns at once: the start gun
        std::vector<int> outcomes;
        for (int i = 0; i < contestants; ++i) {
            char result = -1;
            ASSERT_EQ(::read(results.read_end, &result, 1), 1);
            outcomes.push_back(result);
        }
        hold.close_write();
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the winner could not close the port";
        }
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), TOVI_OPEN_OK), 1)
            << "round " << round;
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), TOVI_OPEN_FAILED), contestants - 1)
            << "round " << round;
    }
    // Everyone has gone: the port opens again.
    EXPECT_EQ(OpenComm(pty.path().c_str(), 9600), TOVI_OPEN_OK);
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
}

INSTANTIATE_TEST_SUITE_P(Contestants, PortRace, ::testing::Values(2, 4));

}  // namespace
