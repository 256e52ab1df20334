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

void EventHub::log(const Json& entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::deque<Json>& log = logs_[entry.value("reader", 0)];
        log.push_back(entry);
        if (log.size() > kKeptLog) log.pop_front();
    }
    publish("log", entry);
}

Json EventHub::recent_log(int reader) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Json entries = Json::array();
    if (const auto log = logs_.find(reader); log != logs_.end()) {
        for (const Json& entry : log->second) entries.push_back(entry);
    }
    return entries;
}

}  // namespace tovi::cli::ui
