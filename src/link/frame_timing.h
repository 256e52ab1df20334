// Time limits of one exchange with the reader, in milliseconds.
#pragma once

namespace tovi::link {

// A timed read adds 8 ms per byte asked for to its constant.
inline constexpr int kWriteTimeout = 20;
inline constexpr int kPrefixTimeout = 40;  // the two characters "60"
inline constexpr int kCharTimeout = 20;    // each later character, read one at a time
inline constexpr int kPrefixLimitMs = kPrefixTimeout + 8 * 2;
inline constexpr int kCharLimitMs = kCharTimeout + 8 * 1;
// The longest the reply side of one exchange can take: the prefix, 64 characters of text and
// the ETX that follows a full reply, each just within its limit.
inline constexpr int kLongestReplyMs = kPrefixLimitMs + (64 + 1) * kCharLimitMs;

}  // namespace tovi::link
