// The tool's standard error written from several threads at once, as the workbench's readers
// trace while the main thread reports: every frame and every message arrives as a whole line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "output.h"
#include "stderr_trace.h"

namespace tovi::cli {
namespace {

// Standard error into a pipe that a thread drains, until finish().
class CapturedStderr {
  public:
    // The flush sends text buffered earlier to the old standard error. Once the spare write end is
    // closed, descriptor 2 is the one left in this process, so restoring it in finish() ends the
    // drain's loop.
    CapturedStderr() {
        std::fflush(stderr);
        int ends[2] = {-1, -1};
        if (::pipe(ends) != 0) throw std::runtime_error("pipe");
        saved_ = ::dup(2);
        ::dup2(ends[1], 2);
        ::close(ends[1]);
        read_end_ = ends[0];
        // Reads while the test writes, as a full pipe would block the writers. Until the join,
        // text_ belongs to this thread.
        drain_ = std::thread([this] {
            char chunk[4096];
            ssize_t got = 0;
            while ((got = ::read(read_end_, chunk, sizeof chunk)) > 0)
                text_.append(chunk, static_cast<std::size_t>(got));
        });
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    ~CapturedStderr() {
        // finish() works once per object; after its join the thread is no longer joinable, so the
        // destructor does not repeat it.
        if (drain_.joinable()) finish();
    }

    std::string finish() {
        std::fflush(stderr);
        ::dup2(saved_, 2);  // the pipe's last write end closes: the drain sees its end
        ::close(saved_);
        drain_.join();
        ::close(read_end_);
        return text_;
    }

  private:
    int saved_ = -1;
    int read_end_ = -1;
    std::thread drain_;
    std::string text_;
};

TEST(StandardError, TraceLinesAndMessagesFromManyThreadsStayWhole) {
    constexpr int kTracers = 4;
    constexpr int kLines = 400;
    // Holds 4 * 400 trace lines and 400 notes, 2000 distinct lines with count 1. Comparing counts
    // finds lost and repeated lines too, while leaving the order of the threads open.
    std::map<std::string, int> expected;
    auto frame_of = [](int tracer) { return "6046010" + std::to_string(tracer) + "04<ETX>"; };
    auto meaning_of = [](int tracer, int i) {
        return "reader " + std::to_string(tracer + 1) + ": read block " + std::to_string(i);
    };
    for (int t = 0; t < kTracers; ++t)
        for (int i = 0; i < kLines; ++i) ++expected["-> " + frame_of(t) + "  " + meaning_of(t, i)];
    for (int i = 0; i < kLines; ++i) ++expected["tovi: note " + std::to_string(i)];

    CapturedStderr captured;
    {
        const FrameTrace trace = stderr_trace();
        std::vector<std::thread> threads;
        for (int t = 0; t < kTracers; ++t) {
            // `t` is copied because the loop changes it; what is captured by reference outlives
            // the threads, which are joined below.
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) trace(true, frame_of(t), meaning_of(t, i));
            });
        }
        threads.emplace_back([] {
            Output output;
            for (int i = 0; i < kLines; ++i) output.note("note " + std::to_string(i));
        });
        for (auto& thread : threads) thread.join();
    }
    std::istringstream text(captured.finish());

    std::map<std::string, int> seen;
    std::vector<std::string> torn;
    for (std::string line; std::getline(text, line);) {
        // Keeps up to five unexpected lines for the failure message, while `seen` counts them all.
        if (expected.count(line) == 0 && torn.size() < 5) torn.push_back(line);
        ++seen[line];
    }
    EXPECT_TRUE(torn.empty()) << "a torn line: \"" << (torn.empty() ? "" : torn.front()) << "\"";
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace tovi::cli
