// How a command fails: the library or the reader refused a step (exit 1), or the command line
// asked for something the tool will not do (exit 2).
#pragma once

#include <stdexcept>
#include <string>

#include "tovi.h"

namespace tovi::cli {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// A step the library or the reader refused, with the library's result.
class Refused : public std::runtime_error {
  public:
    Refused(std::string step, int code);
    // For results that are not status codes (a trailer update's step number, OpenComm's result).
    Refused(std::string step, int code, const std::string& meaning);
    const std::string& step() const { return step_; }
    int code() const { return code_; }

  private:
    std::string step_;
    int code_;
};

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Who answers: the virtual reader built into tovi, whose status bytes tovi knows, or a reader
// on a port, whose firmware may give the same bytes other meanings.
enum class Peer { built_in, port };
// Set by the connection once it knows; a port until then.
void set_peer(Peer peer);
Peer peer();

// What a card or reader command's result means: the library's own results by name, the
// virtual reader's statuses by name when it is the peer, any other status by number.
std::string result_text(int code);

// Throws Refused unless `code` is TOVI_OK.
void check(int code, const std::string& step);

// The virtual reader's status for a sector whose access bits are inconsistent: no key opens
// it. A reader on a port may say so with another byte; its sectors then show as refused.
constexpr int kStatusSectorBlocked = 0x06;

// Results that say the reader is not there to talk to: no point trying anything else.
inline bool link_failed(int code) {
    return code == TOVI_ERR_SEND || code == TOVI_ERR_REPLY;
}

}  // namespace tovi::cli
