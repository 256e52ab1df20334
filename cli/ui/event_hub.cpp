#include "event_hub.h"

#include <algorithm>

namespace tovi::cli::ui {

void EventHub::subscribe(const std::shared_ptr<EventStream>& stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.erase(std::remove_if(streams_.begin(), streams_.end(),
                                  [](const auto& weak) { return weak.expired(); }),
                   streams_.end());
    streams_.push_back(stream);
}

void EventHub::publish(const std::string& event, const Json& data) {
    const std::string text = "event: " + event + "\ndata: " + data.dump() + "\n\n";
    std::vector<std::shared_ptr<EventStream>> live;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& weak : streams_) {
            if (auto stream = weak.lock()) live.push_back(stream);
        }
    }
    for (const auto& stream : live) stream->deliver(text);
}

void EventHub::log(Json entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        KeptLog& log = logs_[entry.value("reader", 0)];
        entry["seq"] = ++log.last;
        log.entries.push_back(entry);
        if (log.entries.size() > kKeptLog) log.entries.pop_front();
    }
    publish("log", entry);
}

Json EventHub::recent_log(int reader, std::uint64_t after) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Json entries = Json::array();
    if (const auto log = logs_.find(reader); log != logs_.end()) {
        const std::deque<Json>& kept = log->second.entries;
        // Entries are kept in the order of their "seq": the new ones are a tail.
        const auto first = std::partition_point(kept.begin(), kept.end(), [after](const Json& e) {
            return e.at("seq").get<std::uint64_t>() <= after;
        });
        for (auto entry = first; entry != kept.end(); ++entry) entries.push_back(*entry);
    }
    return entries;
}

}  // namespace tovi::cli::ui
