// The one thread that calls the library. The library drives one port, one call at a time, and
// the virtual reader's card state must not be read half-changed, so every job that touches
// the reader runs here, in the order it came.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tovi::cli::ui {

class Worker {
  public:
    using Job = std::function<void()>;
    // `on_busy` is told (on the worker thread) when a job starts, with its name, and when the
    // queue has run dry, with "".
    explicit Worker(std::function<void(const std::string& what)> on_busy);
    ~Worker();  // finishes the job at hand, drops the rest
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues `job`; false when kMostQueued jobs already wait. Jobs handle their own exceptions.
    bool submit(std::string what, Job job);
    static constexpr std::size_t kMostQueued = 32;
    // Called by a job, on the worker thread, just before it hands out its answer: when no other
    // job waits, the worker says now that it is idle, so that whoever has the answer and asks
    // for the reader's state finds it free.
    void settle();

  private:
    void run();

    std::function<void(const std::string&)> on_busy_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, Job>> jobs_;
    bool stopping_ = false;
    bool settled_ = false;  // the job at hand has said the worker is idle
    std::thread thread_;
};

}  // namespace tovi::cli::ui
