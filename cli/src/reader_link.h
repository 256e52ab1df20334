// One reader as the commands see it: the library's handle and who answers on it, so that the
// words of its results speak of this reader, whatever other readers the process drives.
#pragma once

#include <string>

#include "failure.h"
#include "tovi.h"

namespace tovi::cli {

struct ReaderLink {
    tovi_reader* handle = nullptr;
    Peer peer = Peer::port;

    // What `code` means from this reader.
    std::string text(int code) const { return result_text(code, peer); }
    Refused refused(const std::string& step, int code) const { return Refused(step, code, peer); }
    // Throws Refused unless `code` is TOVI_OK.
    void check(int code, const std::string& step) const {
        if (code != TOVI_OK) throw refused(step, code);
    }
};

}  // namespace tovi::cli
