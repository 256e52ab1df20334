// wipe: every sector whose keys are known back to a fresh card's state, with --force.
#include <memory>

#include "arguments.h"
#include "card_wipe.h"
#include "context.h"
#include "failure.h"
#include "key_candidates.h"

namespace tovi::cli {
namespace {

struct WipeArgs {
    KeyChoice key;
    KeySources sources;
    bool force = false;
};

std::string sector_line(const SectorWipe& s) {
    std::string line = "sector " + std::to_string(s.sector) + ": ";
    if (!s.skipped.empty()) return line + "left alone: " + s.skipped + "\n";
    line += s.done() ? "wiped" : "wiped in part";
    line += " (" + std::to_string(s.wiped.size()) + " blocks written)";
    for (const auto& [block, why] : s.left) line += "; block " + std::to_string(block) + " " + why;
    return line + "\n";
}

Json sector_json(const SectorWipe& s) {
    Json left = Json::array();
    for (const auto& [block, why] : s.left) left.push_back(Json{{"block", block}, {"error", why}});
    Json entry{{"sector", s.sector}, {"wiped", s.wiped}, {"left", left}};
    if (!s.skipped.empty()) entry["skipped"] = s.skipped;
    return entry;
}

void run_wipe(Context& context, const WipeArgs& args) {
    if (!args.force) {
        throw UsageError(
            "wipe sets every data block to zero and every trailer to the transport "
            "keys and bits; give --force to do it");
    }
    const std::vector<Key> keys = search_keys(args.key.parsed(), args.sources, context.out);
    context.connect();
    CardSession session(context.connection->reader());
    std::vector<SectorWipe> sectors;
    {
        Progress progress("wipe");
        sectors = wipe_card(session, keys, progress);
    }
    Json document = Json::array();
    std::string text;
    int done = 0;
    for (const SectorWipe& s : sectors) {
        document.push_back(sector_json(s));
        text += sector_line(s);
        done += s.done() ? 1 : 0;
    }
    context.out.result(Json{{"sectors", document}}, text);
    if (done != kSectorCount) {
        throw Refused("wipe", -1,
                      std::to_string(kSectorCount - done) + " of 16 sectors not wholly wiped");
    }
    context.out.note("all 16 sectors wiped");
}

}  // namespace

void add_wipe_command(CLI::App& app, Context& context, Commands& commands) {
    auto args = std::make_shared<WipeArgs>();
    auto* wipe = add_command(app, "wipe",
                             "data blocks to zero, trailers to FFFFFFFFFFFF FF078069 "
                             "FFFFFFFFFFFF, in each sector whose keys are known",
                             "tovi wipe --force --keys my.dic");
    wipe->add_flag("--force", args->force, "really erase (required)");
    add_key_source_options(*wipe, args->sources);
    add_key_options(*wipe, args->key);
    commands.push_back({wipe, [&context, args] { run_wipe(context, *args); }});
}

}  // namespace tovi::cli
