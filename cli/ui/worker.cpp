/*
 * Runs queued jobs one by one on a single thread that sleeps until a job or the stop flag arrives.
 * The mutex guards the queue and both flags, and is released around jobs and callbacks so that
 * they can call submit or settle without deadlock.
 */
#include "worker.h"

namespace tovi::cli::ui {

Worker::Worker(std::function<void(const std::string& what)> on_busy)
    : on_busy_(std::move(on_busy)), thread_([this] { run(); }) {}

Worker::~Worker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

bool Worker::submit(std::string what, Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The running job has already left the queue, so 32 more can wait behind it.
        if (stopping_ || jobs_.size() >= kMostQueued) return false;
        jobs_.emplace_back(std::move(what), std::move(job));
    }
    wake_.notify_one();
    return true;
}

void Worker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        auto [what, job] = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        on_busy_(what);
        job();
        lock.lock();
        // Skipped when settle has already reported idle during this job; the flag is then cleared
        // for the next one.
        if (jobs_.empty() && !stopping_ && !settled_) {
            lock.unlock();
            on_busy_("");
            lock.lock();
        }
        settled_ = false;
    }
}

void Worker::settle() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || !jobs_.empty()) return;
        settled_ = true;
    }
    on_busy_("");
}

}  // namespace tovi::cli::ui
