/*
 * Turns hex text into 16-byte blocks and back, JSON text into values and back, and a finished run
 * into one readable message, so that tests can compare plain strings.
 */
#include "tool_fixture.h"

namespace tovi::cli::testing {
namespace {

int digit(char c) {
    // Setting bit 0x20 folds upper case to lower: 'B' is 0x42, becomes 0x62 and gives 11.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

}  // namespace

// Short text leaves the remaining bytes zero; excess digits and an odd last one are ignored.
sim::Block block_of(const std::string& hex) {
    sim::Block block{};
    for (std::size_t i = 0; i < block.size() && 2 * i + 1 < hex.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
    }
    return block;
}

std::string hex_of(const sim::Block& block) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : block) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

void set_trailer(sim::Card& card, int sector, const std::string& key_a, const std::string& bits,
                 const std::string& key_b) {
    // 12, 8 and 12 digits make 6 + 4 + 6 bytes, a whole block.
    card.set_block(sim::trailer_of(sector), block_of(key_a + bits + key_b));
}

nlohmann::json ToolTest::json_of(const ToolRun& run) {
    return parse_json_or_discarded(run.out);
}

nlohmann::json parse_json(const std::string& text) {
    return nlohmann::json::parse(text);
}

nlohmann::json parse_json_or_discarded(const std::string& text) {
    // The false turns parse exceptions off.
    return nlohmann::json::parse(text, nullptr, false);
}

std::string json_text(const nlohmann::json& value, int indent) {
    return value.dump(indent);
}

std::string describe(const ToolRun& run) {
    return "exit " + std::to_string(run.status) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

}  // namespace tovi::cli::testing
