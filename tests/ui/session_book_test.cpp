// The session book alone, on a clock of the test's own: a code works once and only while it is
// fresh, and the book stays bounded.
#include "session_book.h"

#include <gtest/gtest.h>

#include <string>

namespace tovi::cli::ui {
namespace {

using namespace std::chrono_literals;

// Numbers its texts from secret-0 upwards, so no two drawn from one counter are equal and a
// failure reads the same on each run.
struct Counter {
    int next = 0;
    std::string operator()() { return "secret-" + std::to_string(next++); }
};

TEST(SessionBook, ACodeGivesOneSessionOnce) {
    SessionBook book(Counter{}, 5min);
    // A made-up time handed to each call, so minutes pass without waiting.
    const auto now = SessionBook::Clock::time_point{} + 1h;
    const std::string code = book.new_code(now);
    const auto session = book.exchange(code, now + 1s);
    ASSERT_TRUE(session.has_value());
    EXPECT_NE(*session, code);
    EXPECT_TRUE(book.admits(*session));
    EXPECT_FALSE(book.exchange(code, now + 2s).has_value());
    EXPECT_FALSE(book.admits(code));
    EXPECT_FALSE(book.admits(""));
}

TEST(SessionBook, ACodeExpiresAndIsForgotten) {
    SessionBook book(Counter{}, 5min);
    const auto now = SessionBook::Clock::time_point{} + 1h;
    const std::string late = book.new_code(now);
    const std::string fresh = book.new_code(now);
    // The lifetime's end is exclusive: at exactly 5min the code is refused, while one second less
    // still works below.
    EXPECT_FALSE(book.exchange(late, now + 5min).has_value());
    // The time steps back to when the code was fresh, so only the failed try can explain this
    // refusal.
    EXPECT_FALSE(book.exchange(late, now + 1s).has_value());  // tried once: gone
    EXPECT_TRUE(book.exchange(fresh, now + 5min - 1s).has_value());
}

TEST(SessionBook, UnknownTextsOpenNothing) {
    SessionBook book(Counter{}, 5min);
    const auto now = SessionBook::Clock::time_point{} + 1h;
    const std::string code = book.new_code(now);
    // Empty, one character too long, one short at the front, and unrelated; none of these may use
    // up the real code, which is exchanged last.
    for (const std::string& text : {std::string(), code + "0", code.substr(1), std::string("x")}) {
        EXPECT_FALSE(book.exchange(text, now).has_value()) << text;
    }
    EXPECT_TRUE(book.exchange(code, now).has_value());
}

TEST(SessionBook, TheOldestCodesAndSessionsGoFirst) {
    SessionBook book(Counter{}, 5min);
    const auto now = SessionBook::Clock::time_point{} + 1h;
    const std::string first = book.new_code(now);
    // With `first` this makes one code more than the bound, all at the same `now`, so age cannot
    // be what removes it.
    for (std::size_t i = 0; i < SessionBook::kMostCodes; ++i) book.new_code(now);
    EXPECT_FALSE(book.exchange(first, now).has_value());

    const std::string code = book.new_code(now);
    const std::string oldest = *book.exchange(code, now);
    // Each exchange spends its code, so it is sessions that pile up: `oldest` plus kMostSessions
    // is one too many.
    for (std::size_t i = 0; i < SessionBook::kMostSessions; ++i) {
        EXPECT_TRUE(book.exchange(book.new_code(now), now).has_value());
    }
    EXPECT_FALSE(book.admits(oldest));
}

}  // namespace
}  // namespace tovi::cli::ui
