// diff: block-by-block differences of two dump files, or of a dump file and the card on the
// reader. Exit status 0 when the same, 1 when different.
#include <memory>

#include "arguments.h"
#include "card_dump.h"
#include "context.h"
#include "dump_diff.h"
#include "hex_text.h"
#include "key_candidates.h"

namespace tovi::cli {
namespace {

struct DiffArgs {
    std::string first;
    std::string second;  // empty: the card
    KeyChoice key;
    KeySources sources;
};

constexpr int kExitDifferent = 1;

void run_diff(Context& context, const DiffArgs& args) {
    const CardImage a = read_dump_file(args.first);
    CardImage b;
    std::string name_b = args.second;
    if (!args.second.empty()) {
        b = read_dump_file(args.second);
    } else {
        // The dump's own keys first: they are the likeliest to open the card it came from.
        std::vector<Key> keys;
        for (const SectorKeys& known : a.keys) {
            if (known.key_a) add_unique(keys, *known.key_a);
            if (known.key_b) add_unique(keys, *known.key_b);
        }
        for (const Key& key : search_keys(args.key.parsed(), args.sources, context.out)) {
            add_unique(keys, key);
        }
        context.connect();
        CardSession session(context.connection->reader());
        Progress progress("diff");
        b = dump_card(session, keys, progress).image;
        name_b = "the card " + to_hex(*b.uid);
    }
    DumpDiff diff = diff_of(a, b);
    if (args.second.empty()) add_refused_keys(a, b, diff);
    context.out.result(diff_json(diff), diff_text(diff, args.first, name_b));
    if (!diff.same()) context.exit_status = kExitDifferent;
}

}  // namespace

void add_diff_command(CLI::App& app, Context& context, Commands& commands) {
    auto args = std::make_shared<DiffArgs>();
    auto* diff = add_command(app, "diff",
                             "differences of two dump files, block by block, or of a dump and "
                             "the card (exit 0 same, 1 different)",
                             "tovi diff before.json after.mct");
    diff->add_option("A", args->first, "dump file of any format")->required();
    diff->add_option("B", args->second, "second dump file (default: dump the card and compare)");
    add_key_source_options(*diff, args->sources);
    add_key_options(*diff, args->key);
    commands.push_back({diff, [&context, args] { run_diff(context, *args); }});
}

}  // namespace tovi::cli
