// What the reader does that leaves no trace on the line: sounds, buzzer, reset.
#pragma once

#include <cstdint>
#include <string>

namespace tovi::sim {

enum class EventKind { error_sound, ok_sound, buzzer, reset };

struct Event {
    EventKind kind;
    std::uint8_t param = 0;  // the buzzer's parameter byte; 0 for the others

    bool operator==(const Event& other) const { return kind == other.kind && param == other.param; }
};

// "error sound", "ok sound", "buzzer 1E", "reset".
std::string to_string(const Event& event);

}  // namespace tovi::sim
