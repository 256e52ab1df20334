#include "output.h"

#include <cstdio>

namespace tovi::cli {

void Output::result(const Json& document, const std::string& text_form) const {
    text(json ? document.dump(2) + "\n" : text_form);
}

void Output::text(const std::string& text) const {
    printed_ = true;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Output::message(const std::string& text) const {
    // One write, so that a trace line from another thread never lands inside it.
    const std::string line = "tovi: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void Output::note(const std::string& text) const {
    if (!quiet) message(text);
}

}  // namespace tovi::cli
