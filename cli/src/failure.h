// How a command fails: the library or the reader refused a step (exit 1), or the command line
// asked for something the tool will not do (exit 2).
#pragma once

#include <stdexcept>
#include <string>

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

// What a card or reader command's result means: the library's own 17, 18, 33, 34 and 35, the
// virtual reader's statuses by name, any other status by number.
std::string result_text(int code);

// Throws Refused unless `code` is 0.
void check(int code, const std::string& step);

// Results that say the reader is not there to talk to: no point trying anything else.
inline bool link_failed(int code) {
    return code == 17 || code == 18;
}

}  // namespace tovi::cli
