// Who holds a session with the workbench. The address tovi ui prints (or hands the browser
// through a private file) carries a code in its fragment, which never reaches a server log or
// a process list; the page trades it at once for a session secret that it keeps in its tab
// (sessionStorage is per origin, so per port) and sends in a header on every call. A code
// works once and only for a short while, so an address left in the browser's history or on
// the screen opens nothing later. No cookie: browsers share cookies between the ports of one
// host, so any other local server could read or plant it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovi::cli::ui {

class SessionBook {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kCodeLife = std::chrono::minutes(5);
    static constexpr std::size_t kMostCodes = 16;     // unused codes kept; the oldest goes
    static constexpr std::size_t kMostSessions = 64;  // tabs; the oldest is logged out

    // `random` makes codes and secrets (tests give their own); `code_life` how long a code waits.
    explicit SessionBook(std::function<std::string()> random,
                         Clock::duration code_life = kCodeLife);

    std::string new_code(Clock::time_point now = Clock::now());
    // The session secret for `code`, once: nullopt for a code unknown, used or expired.
    std::optional<std::string> exchange(std::string_view code,
                                        Clock::time_point now = Clock::now());
    bool admits(std::string_view secret) const;

  private:
    struct Code {
        std::string text;
        Clock::time_point expires;
    };

    std::function<std::string()> random_;
    Clock::duration code_life_;
    mutable std::mutex mutex_;  // codes come from the terminal's thread too
    std::deque<Code> codes_;
    std::deque<std::string> sessions_;
};

// Compares secrets in a time that depends on their lengths only.
bool same_secret(std::string_view a, std::string_view b);

// 32 random bytes as 64 hex digits, from the system's generator.
std::string random_token();

}  // namespace tovi::cli::ui
