#include "frame_splitter.h"

#include "tovi_sim/reader_model.h"

namespace tovi::sim {
namespace {

// The longest request a host can write: 63 characters, ETX included.
constexpr std::size_t kLongestRequest = 63;

std::string pick_frame(const std::string& text) {
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != '6' || text[at + 1] != '0') continue;
        const std::string candidate = text.substr(at);
        if (ReaderModel::well_formed(candidate)) return candidate;
    }
    return text;
}

}  // namespace

std::optional<std::string> FrameSplitter::push(char byte) {
    if (pending_.empty()) {
        if (saw_six_ && byte == '0') {
            pending_ = "60";
            saw_six_ = false;
        } else {
            saw_six_ = byte == '6';
        }
        return std::nullopt;
    }
    pending_ += byte;
    if (byte == kEtx) {
        std::string frame = pick_frame(pending_);
        pending_.clear();
        return frame;
    }
    if (pending_.size() >= kLongestRequest) {
        // Too long for a request: what came first was garbage; start again at the next "60".
        const std::size_t next = pending_.find("60", 1);
        if (next != std::string::npos) {
            pending_.erase(0, next);
        } else {
            saw_six_ = pending_.back() == '6';
            pending_.clear();
        }
    }
    return std::nullopt;
}

void FrameSplitter::reset() {
    pending_.clear();
    saw_six_ = false;
}

}  // namespace tovi::sim
