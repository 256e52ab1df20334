// A caller's output buffer of exactly the documented room, followed by canary bytes that no
// reply may reach, and a record of its content before the call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tovi::test {

class GuardedBuffer {
  public:
    static constexpr std::size_t kCanary = 32;
    static constexpr char kFill = static_cast<char>(0xA5);

    explicit GuardedBuffer(std::size_t room) : room_(room), bytes_(room + kCanary, kFill) {}

    char* data() { return bytes_.data(); }
    std::size_t room() const { return room_; }
    bool canary_intact() const {
        return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(room_), bytes_.end(),
                           [](char c) { return c == kFill; });
    }
    bool untouched() const {
        return std::all_of(bytes_.begin(), bytes_.end(), [](char c) { return c == kFill; });
    }
    // Whether the room holds a NUL-terminated text (what every delivery ends with).
    bool holds_text() const {
        return std::find(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(room_),
                         '\0') != bytes_.begin() + static_cast<std::ptrdiff_t>(room_);
    }

  private:
    std::size_t room_;
    std::vector<char> bytes_;
};

}  // namespace tovi::test
