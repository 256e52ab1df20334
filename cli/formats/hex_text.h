// Hex text as people type it and as the dump files carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::cli {

// Takes the next line off the front of `text` (without its "\n", and without a "\r" before
// it); the last line needs no "\n".
std::string_view take_line(std::string_view& text);

// Upper-case hex, two digits per byte, no separators.
std::string to_hex(const std::uint8_t* bytes, std::size_t count);
template <class Bytes>
std::string to_hex(const Bytes& bytes) {
    return to_hex(bytes.data(), bytes.size());
}

// Exactly 2 x count hex digits (either case); nullopt for anything else.
std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text, std::size_t count);

// Like parse_hex, into a fixed array.
template <class Array>
std::optional<Array> parse_hex_array(std::string_view text) {
    const auto bytes = parse_hex(text, Array().size());
    if (!bytes) return std::nullopt;
    Array out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (*bytes)[i];
    return out;
}

// "0" to limit - 1 in decimal exactly: no sign, no leading zero, no blanks, at most 2 digits.
std::optional<int> parse_index(std::string_view text, int limit);

// Drops blanks, colons and dashes that people put between byte pairs ("FF:FF FF-FF").
std::string strip_separators(std::string_view text);

}  // namespace tovi::cli
