/*
 * Turns typed text into checked values and reads or replaces whole files, reporting failure by
 * exception. Keys and blocks lose their separators and then go through a hex parse of fixed size;
 * numbers go through number_of, whose 64-bit result is range-checked before it is narrowed. Bad
 * input throws UsageError, quoting the text as typed, while a failed write throws Refused.
 */
#include "arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "failure.h"
#include "file_replace.h"
#include "hex_text.h"

namespace tovi::cli {

// Parses at each call, so a malformed --key throws only when a command asks for the key.
Key KeyChoice::parsed() const {
    return parse_key(key, "--key");
}

void add_key_options(CLI::App& command, KeyChoice& choice) {
    command.add_option("-k,--key", choice.key, "key, 12 hex digits")->default_str(kTransportKey);
    // Sets nothing, since key_b is false already; the flag exists to be accepted and to exclude
    // -b.
    auto* a = command.add_flag("-a", "authenticate with key A (the default)");
    auto* b = command.add_flag("-b", choice.key_b, "authenticate with key B");
    a->excludes(b);
}

Key parse_key(const std::string& text, const std::string& what) {
    const auto key = parse_hex_array<Key>(strip_separators(text));
    if (!key) throw UsageError(what + ": a key is 12 hex digits, not \"" + text + "\"");
    return *key;
}

Block parse_block_data(const std::string& text) {
    const auto block = parse_hex_array<Block>(strip_separators(text));
    if (!block) throw UsageError("DATA: a block is 32 hex digits, not \"" + text + "\"");
    return *block;
}

namespace {

// nullopt for anything that is not decimal or 0x hex of at most 10 digits.
std::optional<std::uint64_t> number_of(const std::string& text) {
    // A bare "0x" fails the length test, is taken as decimal and refused at the x. A leading zero
    // does not mean octal: "010" is ten.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const int base = hex ? 16 : 10;
    std::uint64_t value = 0;
    // Ten digits bound the value: even 0xFFFFFFFFFF fits in 64 bits, so the sum cannot overflow
    // and the callers can still see that it is too large. Leading zeros count towards the ten.
    bool fine = !digits.empty() && digits.size() <= 10;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) fine = false;
        // For "0x3F" the value goes from 3 to 3 * 16 + 15 = 63.
        if (fine) value = value * base + static_cast<unsigned>(d);
    }
    if (!fine) return std::nullopt;
    return value;
}

}  // namespace

std::uint32_t parse_number(const std::string& text, std::uint32_t limit, const std::string& what) {
    const auto value = number_of(text);
    // Compared in 64 bits, so 4294967296 is refused instead of being narrowed to 0.
    if (!value || *value > limit) {
        throw UsageError(what + ": a number from 0 to " + std::to_string(limit) +
                         " (decimal, or hex with 0x), not \"" + text + "\"");
    }
    return static_cast<std::uint32_t>(*value);
}

Number parse_in_range(const std::string& text, std::uint32_t first, std::uint32_t last,
                      const std::string& what, const std::string& range) {
    const auto value = number_of(text);
    if (!value) {
        throw UsageError(what + " \"" + text + "\": not a number (decimal, or hex with 0x); " +
                         range);
    }
    if (*value < first || *value > last) throw UsageError(what + " " + text + ": " + range);
    return Number{text, static_cast<std::uint32_t>(*value)};
}

Number parse_block(const std::string& text) {
    return parse_in_range(text, 0, 63, "BLOCK", "a block of the card is 0 to 63");
}

Number parse_sector(const std::string& text) {
    return parse_in_range(text, 0, 15, "SECTOR", "a sector is 0 to 15");
}

Number parse_value_block(const std::string& text) {
    const Number block =
        parse_in_range(text, 1, 62, "BLOCK", "a value block is 1 to 62, no trailer");
    // The range has kept out blocks 0 and 63; the trailers in between, such as 7, are caught here.
    if (is_trailer(block.as_int())) {
        throw UsageError("BLOCK " + text +
                         ": a sector trailer (keys and access bits) holds no value; a value "
                         "block is 1 to 62, no trailer");
    }
    return block;
}

std::string read_file(const std::string& path) {
    std::error_code ignored;
    // On some systems fopen opens a folder and only the read fails, so folders are refused first.
    // An error in this query counts as "no folder" and leaves fopen to report the reason.
    if (std::filesystem::is_directory(path, ignored)) {
        throw UsageError(path + ": cannot be read (is a folder)");
    }
    errno = 0;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) throw UsageError(path + ": cannot be read (" + std::strerror(errno) + ")");
    std::string content;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) content.append(chunk, n);
    // Both are saved before fclose, which may change errno and after which the stream may no
    // longer be asked.
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    std::fclose(in);
    if (failed) throw UsageError(path + ": cannot be read (" + std::strerror(error) + ")");
    return content;
}

void write_file(const std::string& path, const std::string& content) {
    if (auto problem = files::replace_file(path, content)) {
        throw Refused("write " + path, -1, problem->reason + "; the file is as it was");
    }
}

void write_files(files::FileReplacement& files) {
    if (auto problem = files.commit()) {
        throw Refused("write " + problem->path, -1,
                      problem->reason + "; the files are as they were");
    }
}

void check_writable(const std::string& path, const std::string& what) {
    // A path that cannot be written is a usage error here, before the work; the same trouble in
    // write_file is Refused.
    if (auto problem = files::check_replaceable(path)) {
        throw UsageError(what + " " + path + ": cannot be written (" + problem->reason + ")");
    }
}

}  // namespace tovi::cli
