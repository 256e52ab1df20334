// Command-line values as the field writes them, checked before anything reaches the reader.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "card_image.h"
#include "card_session.h"
#include "file_replace.h"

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

// A block, sector or address as the user typed it, and its value: messages echo the typed
// form ("0x3F"), so that the user recognises what they asked for.
struct Number {
    std::string typed;
    std::uint32_t value = 0;
    int as_int() const { return static_cast<int>(value); }
};
// Decimal or 0x hex from `first` to `last`; otherwise UsageError "WHAT TEXT: ..., `range`".
Number parse_in_range(const std::string& text, std::uint32_t first, std::uint32_t last,
                      const std::string& what, const std::string& range);
// A block of the card, 0 to 63; a sector, 0 to 15.
Number parse_block(const std::string& text);
Number parse_sector(const std::string& text);
// A data block that can hold a value: 1 to 62, no trailer.
Number parse_value_block(const std::string& text);

// Reads a whole file; throws UsageError when it cannot.
std::string read_file(const std::string& path);
// Replaces a whole file (file_replace.h); throws Refused with the system's reason when it
// cannot, the old file kept.
void write_file(const std::string& path, const std::string& content);
// Puts several files in place together, or none of them when one cannot be written.
void write_files(files::FileReplacement& files);
// Throws UsageError naming `what` unless `path` can be replaced later, changing nothing: for
// output paths, checked before the work.
void check_writable(const std::string& path, const std::string& what);

}  // namespace tovi::cli
