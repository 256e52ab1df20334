// Server-sent events for every open page: progress of a whole-card read, the reader's busy
// state, and the log of exchanges. Published from any thread; each stream delivers on its own.
// With several readers, each reader's events carry its number ("reader": 1, 2, ...), so that a
// page shows the one it has chosen.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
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
    // Log entries are also kept (the last kKeptLog of each reader) for a page that opens later.
    // Each gets the reader's next "seq" (1, 2, ...), so that a page asks only for what it lacks.
    void log(Json entry);
    // The kept entries of reader `reader` (the number in the entries' "reader") whose "seq" is
    // above `after`: all of them for 0.
    Json recent_log(int reader, std::uint64_t after = 0) const;

    // A whole-card read with the default dictionary of a card none of its keys opens is about
    // 7,700 frames: the log keeps one such read and what came just before it.
    static constexpr std::size_t kKeptLog = 10000;

  private:
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<EventStream>> streams_;
    struct KeptLog {
        std::deque<Json> entries;  // by "seq", oldest first
        std::uint64_t last = 0;    // the "seq" of the newest entry ever logged
    };
    std::map<int, KeptLog> logs_;  // by reader
};

// One reader's side of the hub: everything it publishes or logs carries its number.
class ReaderEvents {
  public:
    ReaderEvents(EventHub& hub, int reader) : hub_(hub), reader_(reader) {}
    int reader() const { return reader_; }
    void publish(const std::string& event, Json data) const {
        data["reader"] = reader_;
        hub_.publish(event, data);
    }
    void log(Json entry) const {
        entry["reader"] = reader_;
        hub_.log(entry);
    }
    Json recent_log(std::uint64_t after = 0) const { return hub_.recent_log(reader_, after); }

  private:
    EventHub& hub_;
    int reader_;
};

}  // namespace tovi::cli::ui
