#include "arguments.h"

#include <fstream>
#include <iterator>

#include "failure.h"
#include "hex_text.h"

namespace tovi::cli {

Key KeyChoice::parsed() const {
    return parse_key(key, "--key");
}

void add_key_options(CLI::App& command, KeyChoice& choice) {
    command.add_option("-k,--key", choice.key, "key, 12 hex digits")->default_str(kTransportKey);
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

std::uint32_t parse_number(const std::string& text, std::uint32_t limit, const std::string& what) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const int base = hex ? 16 : 10;
    std::uint64_t value = 0;
    bool fine = !digits.empty() && digits.size() <= 10;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) fine = false;
        if (fine) value = value * base + static_cast<unsigned>(d);
    }
    if (!fine || value > limit) {
        throw UsageError(what + ": a number from 0 to " + std::to_string(limit) +
                         " (decimal, or hex with 0x), not \"" + text + "\"");
    }
    return static_cast<std::uint32_t>(value);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError(path + ": cannot be read");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw UsageError(path + ": cannot be read");
    return content;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw UsageError(path + ": cannot be written");
}

}  // namespace tovi::cli
