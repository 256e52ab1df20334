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
    std::fprintf(stderr, "tovi: %s\n", text.c_str());
}

void Output::note(const std::string& text) const {
    if (!quiet) message(text);
}

}  // namespace tovi::cli
