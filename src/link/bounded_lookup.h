// Runs a name lookup that may block for as long as the resolver likes on a thread of its own,
// and waits for it only until a deadline. A lookup left behind finishes on its own and cleans
// up after itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tovi::link {

template <typename Result, typename Lookup>
std::optional<Result> bounded_lookup(Lookup lookup, std::chrono::steady_clock::time_point deadline,
                                     void (*discard)(Result&)) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
        bool abandoned = false;
    };
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, lookup, discard]() mutable {
            Result result = lookup();
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->abandoned) {
                discard(result);
                return;
            }
            shared->result = std::move(result);
            shared->done.notify_all();
        }).detach();
    } catch (...) {
        return std::nullopt;  // no thread to be had
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_until(lock, deadline, [&] { return shared->result.has_value(); })) {
        shared->abandoned = true;
        return std::nullopt;
    }
    return std::move(shared->result);
}

}  // namespace tovi::link
