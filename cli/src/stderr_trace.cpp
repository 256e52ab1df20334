#include "stderr_trace.h"

#include <iostream>
#include <mutex>

namespace tovi::cli {

FrameTrace stderr_trace() {
    return [](bool from_host, const std::string& frame, const std::string& meaning) {
        // Whole lines, also when a workbench worker and the main thread both trace.
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        std::cerr << (from_host ? "-> " : "<- ") << frame;
        if (!meaning.empty()) std::cerr << "  " << meaning;
        std::cerr << std::endl;
    };
}

}  // namespace tovi::cli
