// Server-sent events for every open page: progress of a whole-card read, the reader's busy
// state, and the log of exchanges. Published from any thread; each stream delivers on its own.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tovi::cli::ui {

using Json = nlohmann::ordered_json;

class EventStream {
  public:
    virtual ~EventStream() = default;
    // One whole event in the text/event-stream form; must not block.
    virtual void deliver(std::string text) = 0;
};

class EventHub {
  public:
    void subscribe(const std::shared_ptr<EventStream>& stream);
    void publish(const std::string& event, const Json& data);
    // Log entries are also kept (the last kKeptLog) for a page that opens later.
    void log(const Json& entry);
    Json recent_log() const;

    static constexpr std::size_t kKeptLog = 2000;  // a whole-card read with a dictionary

  private:
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<EventStream>> streams_;
    std::deque<Json> log_;
};

}  // namespace tovi::cli::ui
