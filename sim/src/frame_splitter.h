// Cuts the byte stream from the host into request frames: skips everything before a "60",
// ends a frame at ETX, and finds its feet again after garbage or a partial frame.
#pragma once

#include <optional>
#include <string>

namespace tovi::sim {

class FrameSplitter {
  public:
    // Feeds one byte; returns the request frame that this byte completes, if any. Of the "60"s
    // before an ETX the earliest that begins a sound frame wins, so a frame cut short by the
    // next one is dropped; when none is sound, the whole text goes to the model, which
    // refuses it.
    std::optional<std::string> push(char byte);
    // Drops a partial frame (the line went quiet in the middle of one).
    void reset();
    bool in_frame() const { return !pending_.empty(); }

  private:
    std::string pending_;  // from a "60" on
    bool saw_six_ = false;
};

}  // namespace tovi::sim
