// restore: the data blocks of a dump back onto the card; never block 0, trailers only when
// asked for and never with inconsistent access bits.
#include <algorithm>
#include <memory>

#include "access_bits.h"
#include "arguments.h"
#include "card_restore.h"
#include "card_session.h"
#include "card_wait.h"
#include "context.h"
#include "dump_file.h"
#include "failure.h"
#include "hex_text.h"
#include "interrupt.h"
#include "key_candidates.h"

namespace tovi::cli {
namespace {

struct RestoreArgs {
    KeyChoice key;
    std::string input;
    KeySources sources;
    bool trailers = false;
    bool force = false;
    std::string key_a;  // for trailers whose key A the dump does not know
    std::string key_b;
};

constexpr const char* kNotReached = "not reached: stopped by Ctrl-C";

// Blocks not written, grouped by why, in the order met: "not written (why): blocks 3, 7".
class NotWritten {
  public:
    void add(int block, const std::string& why) {
        json_.push_back(Json{{"block", block}, {"reason", why}});
        for (auto& group : groups_) {
            if (group.first == why) {
                group.second.push_back(block);
                return;
            }
        }
        groups_.push_back({why, {block}});
    }
    std::string text() const {
        std::string text;
        for (const auto& [why, blocks] : groups_) {
            text += "not written (" + why + "): block" + (blocks.size() > 1 ? "s " : " ");
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                text += (i ? ", " : "") + std::to_string(blocks[i]);
            }
            text += "\n";
        }
        return text;
    }
    const Json& json() const { return json_; }

  private:
    std::vector<std::pair<std::string, std::vector<int>>> groups_;
    Json json_ = Json::array();
};

// Why the plan leaves a block out, in the command line's words.
std::string left_out_text(const RestorePlan& plan, int block) {
    switch (plan.left_out[block]) {
        case LeftOut::none:
            return "";
        case LeftOut::manufacturer:
            return "the manufacturer block is never written";
        case LeftOut::trailer_not_asked:
            return "a trailer: --trailers writes it";
        case LeftOut::not_in_dump:
            return "the dump did not read it";
        case LeftOut::partly_known:
            return "the dump knows it only in part";
        case LeftOut::bits_unknown:
            return "the dump does not know its access bits";
        case LeftOut::key_a_unknown:
            return "the dump does not know key A (--key-a gives it)";
        case LeftOut::key_b_unknown:
            return "the dump does not know key B (--key-b gives it)";
        case LeftOut::bits_inconsistent:
            return "the dump's access bits " + access_bits_text(plan.bits_of(block)) +
                   " are inconsistent and would block the sector for good";
        case LeftOut::bits_permanent:
            return "the dump's access bits " + access_bits_text(plan.bits_of(block)) +
                   " can never be changed once written; give --force to restore them";
    }
    return "";
}

// A trailer the plan leaves out for what it holds, not for what was asked.
bool skipped_trailer(LeftOut why) {
    return why == LeftOut::bits_unknown || why == LeftOut::key_a_unknown ||
           why == LeftOut::key_b_unknown || why == LeftOut::bits_inconsistent;
}

void run_restore(Context& context, const RestoreArgs& args) {
    const CardImage dump = read_dump_file(args.input);
    const Key first = args.key.parsed();
    RestoreOptions options;
    options.trailers = args.trailers;
    options.permanent = args.force;
    if (!args.key_a.empty()) options.key_a = parse_key(args.key_a, "--key-a");
    if (!args.key_b.empty()) options.key_b = parse_key(args.key_b, "--key-b");
    // What to write, decided before the card is touched. Bits that can never be changed again
    // refuse the whole restore without --force.
    const RestorePlan plan = plan_restore(dump, options);
    Json skipped = Json::array();
    for (int sector = 0; sector < kSectorCount; ++sector) {
        const int trailer = trailer_of(sector);
        if (plan.left_out[trailer] == LeftOut::bits_permanent) {
            throw UsageError("sector " + std::to_string(sector) + ": " +
                             left_out_text(plan, trailer));
        }
        if (skipped_trailer(plan.left_out[trailer])) {
            skipped.push_back(Json{{"block", trailer}, {"reason", left_out_text(plan, trailer)}});
        }
    }
    const std::vector<Key> given = search_keys(first, args.sources, context.out);
    context.connect();
    CardSession session(context.connection->reader());
    session.select();
    // Ctrl-C stops after the block under way; the summary says what was written.
    InterruptWatch interrupt;
    RestoreRun run;
    run.stop = [&interrupt] { return interrupt.requested(); };
    Json written = Json::array();
    Json refused = Json::array();
    NotWritten not_written;
    std::string text;
    for (int sector = 0; sector < kSectorCount; ++sector) {
        const std::vector<int> blocks = plan.blocks_of(sector);
        for (int block = first_block(sector); block < first_block(sector + 1); ++block) {
            if (!plan.writes(block)) not_written.add(block, left_out_text(plan, block));
        }
        if (blocks.empty()) continue;
        if (interrupt.requested()) {
            for (int block : blocks) not_written.add(block, kNotReached);
            continue;
        }
        const std::vector<BlockResult> results =
            restore_sector(session, plan, sector, blocks, given, run);
        const auto each = [&results](BlockOutcome outcome, auto&& act) {
            for (const BlockResult& r : results) {
                if (r.outcome == outcome) act(r);
            }
        };
        each(BlockOutcome::not_reached,
             [&](const BlockResult& r) { not_written.add(r.block, kNotReached); });
        each(BlockOutcome::written, [&](const BlockResult& r) { written.push_back(r.block); });
        each(BlockOutcome::refused, [&](const BlockResult& r) {
            refused.push_back(Json{{"block", r.block},
                                   {"code", shown_code(r.status)},
                                   {"error", session.reader().text(r.status)}});
            text += "block " + std::to_string(r.block) +
                    " not written: " + session.reader().text(r.status) + "\n";
            not_written.add(r.block, session.reader().text(r.status));
        });
        each(BlockOutcome::kept_bits, [&](const BlockResult& r) {
            const std::string why = "written in part: the card kept its access bits";
            refused.push_back(Json{{"block", r.block}, {"code", 0x05}, {"error", why}});
            text += "block " + std::to_string(r.block) + " " + why + "\n";
            not_written.add(r.block, why);
        });
    }
    for (const Json& entry : skipped) {
        text += "block " + std::to_string(entry["block"].get<int>()) +
                " (trailer) not restored: " + entry["reason"].get<std::string>() + "\n";
    }
    text += not_written.text();
    text += "restored " + std::to_string(written.size()) + " blocks from " + args.input + "\n";
    context.out.result(Json{{"written", written},
                            {"refused", refused},
                            {"skipped", skipped},
                            {"not_written", not_written.json()}},
                       text);
    if (interrupt.requested()) {
        throw Interrupted("restore stopped by Ctrl-C after " + std::to_string(written.size()) +
                          " blocks written; the rest of the card is as it was");
    }
    if (!refused.empty()) {
        throw Refused("restore", -1, std::to_string(refused.size()) + " blocks were not written");
    }
    if (!skipped.empty()) {
        throw Refused("restore", -1,
                      std::to_string(skipped.size()) +
                          " trailers skipped: nothing unknown is written to a card, nor bits that "
                          "block a sector");
    }
}

}  // namespace

void add_restore_command(CLI::App& app, Context& context, Commands& commands) {
    auto args = std::make_shared<RestoreArgs>();
    auto* restore = add_command(app, "restore",
                                "write a dump's data blocks back (never block 0; trailers only "
                                "with --trailers)",
                                "tovi restore card.mfd");
    restore
        ->add_option("FILE", args->input, "dump file in any format (.bin, .mfd, .eml, .json, .mct)")
        ->required();
    restore->add_flag("--trailers", args->trailers,
                      "also write the sector trailers (keys and access bits)");
    restore->add_flag("--force", args->force,
                      "with --trailers: also access bits that can never be changed again");
    restore->add_option("--key-a", args->key_a,
                        "with --trailers: key A for trailers whose key A the dump does not know");
    restore->add_option("--key-b", args->key_b,
                        "with --trailers: key B for trailers whose key B the dump does not know");
    add_key_source_options(*restore, args->sources);
    add_key_options(*restore, args->key);
    commands.push_back({restore, [&context, args] { run_restore(context, *args); }});
}

}  // namespace tovi::cli
