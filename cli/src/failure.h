// How a command fails: the library or the reader refused a step (exit 1), or the command line
// asked for something the tool will not do (exit 2).
#pragma once

#include <stdexcept>
#include <string>

#include "tovi.h"

namespace tovi::cli {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// Who answers: the virtual reader built into tovi, whose status bytes tovi knows, or a reader
// on a port, whose firmware may give the same bytes other meanings. Each connection knows its
// own, so that two readers in one process each speak of theirs.
enum class Peer { built_in, port };

// A step the library or the reader refused, with the reader handle's result: 0, negative for
// the library's own failures, 1-255 for the reader's status byte.
class Refused : public std::runtime_error {
  public:
    // In the words result_text gives `code` from `peer`.
    Refused(std::string step, int code, Peer peer);
    // With words of its own; `code` -1 for a refusal that is no library result.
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

// What a card or reader command's result means: the library's own results by name, the
// virtual reader's statuses by name when it is the peer, any other status by number.
std::string result_text(int code, Peer peer);

// The number a result shows as in messages and --json: the reader's status byte as it came,
// the library's failures by the numbers tovi has always shown (17 the port, 18 no reply or a
// broken one, 33 range, 34 value check, 35 value range); -1 for none.
int shown_code(int code);

// The virtual reader's status for a sector whose access bits are inconsistent: no key opens
// it. A reader on a port may say so with another byte; its sectors then show as refused.
constexpr int kStatusSectorBlocked = 0x06;

// Results that say the reader is not there to talk to: no point trying anything else. Only
// the library's own failures: a reader's status byte of 0x11 or 0x12 is an answer.
inline bool link_failed(int code) {
    return code == TOVI_E_SEND || code == TOVI_E_IO || code == TOVI_E_NO_REPLY ||
           code == TOVI_E_BROKEN_REPLY;
}

}  // namespace tovi::cli
