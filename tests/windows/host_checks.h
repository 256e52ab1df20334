// The host's own minimal check reporting: it runs under Wine, far from GoogleTest, and
// tells CTest the outcome through its exit code.
#pragma once

#include <cstdio>
#include <string>

namespace tovi::winhost {

class Checks {
  public:
    template <typename Actual, typename Expected>
    void equal(const char* what, const Actual& actual, const Expected& expected) {
        ++run_;
        if (actual == expected) return;
        ++failed_;
        std::printf("FAIL %s: got %s, want %s\n", what, text(actual).c_str(),
                    text(expected).c_str());
    }
    void that(const char* what, bool holds) {
        ++run_;
        if (holds) return;
        ++failed_;
        std::printf("FAIL %s\n", what);
    }
    // Holds when low <= value < high; a failure prints the value, so a broken bound is named.
    template <typename Number>
    void within(const char* what, Number value, Number low, Number high) {
        ++run_;
        if (value >= low && value < high) return;
        ++failed_;
        std::printf("FAIL %s: got %s, want at least %s and under %s\n", what, text(value).c_str(),
                    text(low).c_str(), text(high).c_str());
    }
    static void skip(const char* what, const char* why) { std::printf("SKIP %s: %s\n", what, why); }
    int run() const { return run_; }
    int failed() const { return failed_; }

  private:
    static std::string text(const std::string& value) { return '"' + value + '"'; }
    static std::string text(const char* value) { return text(std::string(value)); }
    template <typename Number>
    static std::string text(Number value) {
        return std::to_string(value);
    }

    int run_ = 0;
    int failed_ = 0;
};

}  // namespace tovi::winhost
