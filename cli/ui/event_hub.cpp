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
        log_.push_back(entry);
        if (log_.size() > kKeptLog) log_.pop_front();
    }
    publish("log", entry);
}

Json EventHub::recent_log(int reader) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Json entries = Json::array();
    for (const Json& entry : log_) {
        if (reader == 0 || entry.value("reader", 0) == reader) entries.push_back(entry);
    }
    return entries;
}

}  // namespace tovi::cli::ui
