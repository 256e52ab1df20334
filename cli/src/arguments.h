// Command-line values as the field writes them, checked before anything reaches the reader.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "card_image.h"
#include "card_session.h"

namespace tovi::cli {

constexpr const char* kTransportKey = "FFFFFFFFFFFF";

// -k/--key and -a/-b, shared by every command that authenticates.
struct KeyChoice {
    std::string key = kTransportKey;
    bool key_b = false;

    KeyType type() const { return key_b ? KeyType::b : KeyType::a; }
    Key parsed() const;  // throws UsageError
};
void add_key_options(CLI::App& command, KeyChoice& choice);

// 12 hex digits (blanks and colons between pairs allowed); throws UsageError naming `what`.
Key parse_key(const std::string& text, const std::string& what);
// 32 hex digits, same leniency.
Block parse_block_data(const std::string& text);
// Decimal, or hexadecimal with 0x; at most `limit`; throws UsageError naming `what`.
std::uint32_t parse_number(const std::string& text, std::uint32_t limit, const std::string& what);

// Reads a whole file; throws UsageError when it cannot.
std::string read_file(const std::string& path);
// Writes a whole file; throws UsageError when it cannot.
void write_file(const std::string& path, const std::string& content);

}  // namespace tovi::cli
