// restore: the data blocks of a dump back onto the card; never block 0, trailers only when
// asked for and never with inconsistent access bits.
#include <algorithm>
#include <memory>

#include "access_bits.h"
#include "arguments.h"
#include "card_session.h"
#include "context.h"
#include "dump_file.h"
#include "failure.h"
#include "hex_text.h"
#include "key_candidates.h"

namespace tovi::cli {
namespace {

struct RestoreArgs {
    KeyChoice key;
    std::string input;
    std::vector<std::string> dictionaries;
    bool trailers = false;
    bool force = false;
};

// A trailer goes back only when its access bits are consistent, and, without --force, only
// when they leave it writable; key A must be known, or the card would get zeros for it.
void check_trailer(const CardImage& image, int sector, bool force) {
    const Block& t = image.blocks[trailer_of(sector)];
    const AccessBits bits{t[6], t[7], t[8], t[9]};
    const std::string where = "sector " + std::to_string(sector) + ": ";
    const auto codes = decode_access_bits(bits);
    if (!codes) {
        throw UsageError(where + "the dump's access bits " + access_bits_text(bits) +
                         " are inconsistent and would block the sector for good; not restoring");
    }
    if (!force && !access_bits_writable((*codes)[3])) {
        throw UsageError(where + "the dump's access bits " + access_bits_text(bits) +
                         " can never be changed once written; give --force to restore them");
    }
    const bool key_a_zero =
        std::all_of(t.begin(), t.begin() + 6, [](std::uint8_t b) { return b == 0; });
    if (key_a_zero && !image.keys[sector].key_a) {
        throw UsageError(where + "the dump does not know key A; not restoring its trailer");
    }
}

// The dump's own keys first (the card may already carry them), then the given ones.
std::vector<Key> sector_keys(const CardImage& image, int sector, KeyType type,
                             const std::vector<Key>& given) {
    std::vector<Key> keys;
    const SectorKeys& known = image.keys[sector];
    const auto& key = type == KeyType::a ? known.key_a : known.key_b;
    if (key) keys.push_back(*key);
    // Raw and .eml dumps carry the keys only in the trailer, where tovi's dump puts them.
    const Block& t = image.blocks[trailer_of(sector)];
    Key in_trailer{};
    std::copy_n(t.begin() + (type == KeyType::a ? 0 : 10), 6, in_trailer.begin());
    if (image.known[trailer_of(sector)] && in_trailer != Key{}) add_unique(keys, in_trailer);
    for (const Key& k : given) add_unique(keys, k);
    return keys;
}

struct SectorOutcome {
    std::vector<int> written;
    std::vector<std::pair<int, int>> refused;  // block, status
    std::vector<int> kept_bits;                // trailers written whose access bits the card kept
};

// A card takes a trailer write in part: the parts the key may not write keep theirs and the
// write still succeeds. Whether the access bits were taken shows in a read back; a read refused
// after the write means the new bits took key B's rights away, so they were taken.
bool access_bits_kept(CardSession& session, int trailer, const Block& wanted) {
    Block now{};
    if (session.try_read(trailer, now) != 0) return false;
    return !std::equal(now.begin() + 6, now.begin() + 10, wanted.begin() + 6);
}

// Writes `blocks` of `sector`, first with a key A that authenticates, then with key B for what
// key A may not write.
SectorOutcome restore_sector(CardSession& session, const CardImage& image, int sector,
                             std::vector<int> blocks, const std::vector<Key>& given) {
    SectorOutcome outcome;
    std::vector<std::pair<int, int>> pending;
    for (int block : blocks) pending.push_back({block, 3});
    for (KeyType type : {KeyType::a, KeyType::b}) {
        for (const Key& key : sector_keys(image, sector, type, given)) {
            if (pending.empty()) break;
            if (session.try_authenticate(sector, type, key) != 0) continue;
            std::vector<std::pair<int, int>> still;
            bool authenticated = true;
            for (const auto& [block, status] : pending) {
                if (!authenticated && session.try_authenticate(sector, type, key) != 0) {
                    still.push_back({block, status});
                    continue;
                }
                const int code = session.try_write(block, image.blocks[block]);
                authenticated = code == 0;
                if (code == 0 && block == trailer_of(sector) &&
                    access_bits_kept(session, block, image.blocks[block])) {
                    outcome.kept_bits.push_back(block);
                } else if (code == 0) {
                    outcome.written.push_back(block);
                } else {
                    still.push_back({block, code});
                }
            }
            pending = still;
            break;  // this key type authenticated: the other type gets what is left
        }
    }
    outcome.refused = pending;
    return outcome;
}

void run_restore(Context& context, const RestoreArgs& args) {
    const CardImage image = read_dump_file(args.input);
    const std::vector<Key> given = key_candidates({args.key.parsed()}, args.dictionaries);
    if (args.trailers) {
        for (int sector = 0; sector < kSectorCount; ++sector) {
            if (image.known[trailer_of(sector)]) check_trailer(image, sector, args.force);
        }
    }
    context.connect();
    CardSession session;
    session.select();
    Json written = Json::array();
    Json refused = Json::array();
    std::string text;
    for (int sector = 0; sector < kSectorCount; ++sector) {
        std::vector<int> blocks;
        for (int block = sector * 4; block < sector * 4 + 3; ++block) {
            if (block != 0 && image.known[block]) blocks.push_back(block);
        }
        // The trailer last: it may change the keys that open the sector.
        if (args.trailers && image.known[trailer_of(sector)]) blocks.push_back(trailer_of(sector));
        if (blocks.empty()) continue;
        const SectorOutcome outcome = restore_sector(session, image, sector, blocks, given);
        for (int block : outcome.written) written.push_back(block);
        for (const auto& [block, code] : outcome.refused) {
            refused.push_back(Json{{"block", block}, {"code", code}, {"error", result_text(code)}});
            text += "block " + std::to_string(block) + " not written: " + result_text(code) + "\n";
        }
        for (int block : outcome.kept_bits) {
            const std::string why = "written in part: the card kept its access bits";
            refused.push_back(Json{{"block", block}, {"code", 0x05}, {"error", why}});
            text += "block " + std::to_string(block) + " " + why + "\n";
        }
    }
    text += "restored " + std::to_string(written.size()) + " blocks from " + args.input + "\n";
    context.out.result(Json{{"written", written}, {"refused", refused}}, text);
    if (!refused.empty()) {
        throw Refused("restore", -1, std::to_string(refused.size()) + " blocks were not written");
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
    restore->add_option("--keys", args->dictionaries, "key dictionary to try (repeatable)");
    add_key_options(*restore, args->key);
    commands.push_back({restore, [&context, args] { run_restore(context, *args); }});
}

}  // namespace tovi::cli
