// The workbench's reader thread: whoever gets a job's answer finds the worker idle already,
// unless more jobs wait.
#include "worker.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace tovi::cli::ui {
namespace {

struct Told {
    std::mutex mutex;
    std::vector<std::string> states;
    void add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        states.push_back(what.empty() ? "idle" : what);
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    }
};

TEST(Worker, ALastJobSaysIdleBeforeItsAnswerAndOnlyOnce) {
    Told told;
    std::vector<std::string> when_answered;
    {
        Worker worker([&told](const std::string& what) { told.add(what); });
        std::promise<void> answered;
        worker.submit("read block 8", [&] {
            worker.settle();
            when_answered = told.all();  // what a caller asking right after the answer sees
            answered.set_value();
        });
        answered.get_future().wait();
        // The worker's own report after the job must not come twice.
        std::promise<void> second;
        worker.submit("uid", [&] { second.set_value(); });
        second.get_future().wait();
    }
    EXPECT_EQ(when_answered, (std::vector<std::string>{"read block 8", "idle"}));
    const std::vector<std::string> all = told.all();
    ASSERT_GE(all.size(), 3U);
    EXPECT_EQ((std::vector<std::string>(all.begin(), all.begin() + 3)),
              (std::vector<std::string>{"read block 8", "idle", "uid"}));
}

TEST(Worker, AJobWithOthersWaitingStaysBusy) {
    Told told;
    std::vector<std::string> when_answered;
    {
        Worker worker([&told](const std::string& what) { told.add(what); });
        std::promise<void> go;
        std::promise<void> done;
        worker.submit("first", [&] {
            go.get_future().wait();  // the second job is queued meanwhile
            worker.settle();
            when_answered = told.all();
        });
        worker.submit("second", [&] { done.set_value(); });
        go.set_value();
        done.get_future().wait();
    }
    EXPECT_EQ(when_answered, (std::vector<std::string>{"first"}));
    const std::vector<std::string> all = told.all();
    ASSERT_GE(all.size(), 2U);
    EXPECT_EQ(all[1], "second");
}

}  // namespace
}  // namespace tovi::cli::ui
