// Splitting a request frame into its command code and parameter bytes, on the reader's side:
// written apart from the library's frame code so that a fault on one side cannot hide the same
// fault on the other.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tovi::sim {

struct Request {
    enum class Shape { not_a_frame, malformed, well_formed };
    Shape shape = Shape::not_a_frame;
    std::uint8_t command = 0;
    std::vector<std::uint8_t> params;  // the bytes after LEN, LEN of them
};

// "60", then hex digits in pairs (either case), then ETX: at least the command code and LEN,
// and LEN equal to the number of bytes after it. No "60" or no ETX: not a frame.
Request parse_request(std::string_view frame);

}  // namespace tovi::sim
