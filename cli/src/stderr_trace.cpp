#include "stderr_trace.h"

#include <cstdio>
#include <mutex>

namespace tovi::cli {

FrameTrace stderr_trace() {
    return [](bool from_host, const std::string& frame, const std::string& meaning) {
        std::string line = (from_host ? "-> " : "<- ") + frame;
        if (!meaning.empty()) line += "  " + meaning;
        line += '\n';
        // One write a line: standard error is unbuffered, and a line written in pieces could be
        // torn by the tool's own messages (or another reader's frames) from other threads.
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
}

}  // namespace tovi::cli
