// Runs of the real tovi binary against the built-in virtual reader, with card files made
// through the virtual reader's own card type.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_tool.h"
#include "tovi_sim/card.h"
#include "tovi_sim/line_server.h"

namespace tovi::cli::testing {

class ToolTest : public ::testing::Test {
  protected:
    // tovi at a fast line rate, so that whole-card runs stay short.
    ToolRun tovi(std::vector<std::string> args) {
        args.insert(args.begin(), {"--baud", "115200"});
        return run_tovi(args, dir_.path());
    }
    // tovi on the card file `card` (created fresh by the first run that names it).
    ToolRun on_card(const std::string& card, std::vector<std::string> args) {
        args.insert(args.begin(), {"--card", dir_.file(card)});
        return tovi(std::move(args));
    }
    // tovi as above, where no file may grow past `limit` bytes: a disk that fills.
    ToolRun tovi_with_file_limit(std::vector<std::string> args, long limit) {
        args.insert(args.begin(), {"--baud", "115200"});
        return run_tovi_with_file_limit(args, dir_.path(), limit);
    }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& folder() const { return dir_.path(); }

    std::string save(const std::string& name, const sim::Card& card) {
        EXPECT_TRUE(card.save(file(name)));
        return file(name);
    }
    sim::Card load(const std::string& name) {
        auto card = sim::Card::load(file(name));
        EXPECT_TRUE(card) << name;
        return card.value_or(sim::Card());
    }

    // The run's standard output as JSON; a discarded value when it is not JSON.
    static nlohmann::json json_of(const ToolRun& run);

  private:
    TempDir dir_;
};

// The options of a test's own virtual reader: unpaced, like the tool's built-in one in these
// tests, so that a busy machine cannot make it miss the library's reply window.
inline sim::LineServerOptions unpaced() {
    sim::LineServerOptions options;
    options.pacing = sim::Pacing::unpaced;
    return options;
}

// The JSON library's parser and printer, built once here rather than in every test source.
nlohmann::json parse_json(const std::string& text);  // throws when `text` is not JSON
nlohmann::json parse_json_or_discarded(const std::string& text);
std::string json_text(const nlohmann::json& value, int indent = -1);

// "00112233..." to a block.
sim::Block block_of(const std::string& hex);
std::string hex_of(const sim::Block& block);

// A fresh card whose `sector` has these keys and access bits in its trailer.
void set_trailer(sim::Card& card, int sector, const std::string& key_a, const std::string& bits,
                 const std::string& key_b);

// Explains a failed run in an assertion message.
std::string describe(const ToolRun& run);

}  // namespace tovi::cli::testing
