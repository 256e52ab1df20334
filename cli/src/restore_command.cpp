// restore: the data blocks of a dump back onto the card; never block 0, trailers only when
// asked for and never with inconsistent access bits.
#include <algorithm>
#include <memory>

#include "access_bits.h"
#include "arguments.h"
#include "card_session.h"
#include "card_wait.h"
#include "context.h"
#include "dump_file.h"
#include "failure.h"
#include "hex_text.h"
#include "interrupt.h"
#include "key_candidates.h"
#include "trailer_readback.h"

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

// A trailer goes back only when its access bits are consistent, and, without --force, only
// when they leave it writable. Inconsistent bits would block the sector for good: that trailer
// is skipped, with the reason returned; frozen bits without --force refuse the whole restore.
std::string check_trailer(const Block& t, int sector, bool force) {
    const AccessBits bits{t[6], t[7], t[8], t[9]};
    const auto codes = decode_access_bits(bits);
    if (!codes) {
        return "the dump's access bits " + access_bits_text(bits) +
               " are inconsistent and would block the sector for good";
    }
    if (!force && !access_bits_writable((*codes)[3])) {
        throw UsageError("sector " + std::to_string(sector) + ": the dump's access bits " +
                         access_bits_text(bits) +
                         " can never be changed once written; give --force to restore them");
    }
    return "";
}

// The trailer to write: every byte known, from the dump, or the keys from --key-a / --key-b
// where the dump lacks them. Nothing unknown is ever written, so without them the trailer is
// skipped and `skipped` says why.
std::optional<Block> trailer_to_write(const CardImage& image, int sector,
                                      const std::optional<Key>& key_a,
                                      const std::optional<Key>& key_b, std::string& skipped) {
    const int trailer = trailer_of(sector);
    const KnownBytes known = image.known[trailer];
    if (known.none()) return std::nullopt;  // not in the dump: nothing to restore
    Block content = image.blocks[trailer];
    if (!known.covers(kAccessBitsBytes)) {
        skipped = "the dump does not know its access bits";
        return std::nullopt;
    }
    const struct {
        KnownBytes part;
        int first;
        const std::optional<Key>& dump_key;
        const std::optional<Key>& given;
        const char* name;
    } keys[] = {{kKeyABytes, 0, image.keys[sector].key_a, key_a, "A"},
                {kKeyBBytes, 10, image.keys[sector].key_b, key_b, "B"}};
    for (const auto& k : keys) {
        // The file's key records first (Proxmark3's SectorKeys; raw and .eml keep their keys
        // in the trailer, as written): a card shows zeros for key A, so a JSON trailer may
        // hold zeros where the dump knew the key.
        const std::optional<Key>& key = k.dump_key ? k.dump_key : k.given;
        const bool zeros = std::all_of(content.begin() + k.first, content.begin() + k.first + 6,
                                       [](std::uint8_t b) { return b == 0; });
        if (!k.dump_key && known.covers(k.part) && !zeros) continue;
        if (!key) {
            skipped = std::string("the dump does not know key ") + k.name + " (--key-" +
                      (k.name[0] == 'A' ? "a" : "b") + " gives it)";
            return std::nullopt;
        }
        std::copy(key->begin(), key->end(), content.begin() + k.first);
    }
    return content;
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
    const KnownBytes part = type == KeyType::a ? kKeyABytes : kKeyBBytes;
    if (image.known[trailer_of(sector)].covers(part)) add_unique(keys, in_trailer);
    for (const Key& k : given) add_unique(keys, k);
    return keys;
}

struct SectorOutcome {
    std::vector<int> written;
    std::vector<std::pair<int, int>> refused;  // block, status
    std::vector<int> kept_bits;                // trailers written whose access bits the card kept
    std::vector<int> not_reached;              // left out after Ctrl-C
};

// Writes `blocks` of `sector`, first with a key A that authenticates, then with key B for what
// key A may not write.
SectorOutcome restore_sector(CardSession& session, const CardImage& image, int sector,
                             std::vector<int> blocks, const std::vector<Key>& given,
                             const InterruptWatch& interrupt) {
    SectorOutcome outcome;
    // A block no key got to is refused with what the card said to the keys: a blocked
    // sector is blocked, a reader that stopped answering says so, not "authentication failed".
    constexpr int kNoKeyOpened = -1;
    int refusal = 0x03;
    std::vector<std::pair<int, int>> pending;
    for (int block : blocks) pending.push_back({block, kNoKeyOpened});
    for (KeyType type : {KeyType::a, KeyType::b}) {
        for (const Key& key : sector_keys(image, sector, type, given)) {
            if (pending.empty() || refusal == kStatusSectorBlocked || interrupt.requested()) break;
            if (const int code = session.try_authenticate(sector, type, key); code != TOVI_OK) {
                refusal = code;
                continue;
            }
            std::vector<std::pair<int, int>> still;
            bool authenticated = true;
            for (const auto& [block, status] : pending) {
                // Ctrl-C: the block under way is finished, the rest left as they are.
                if (interrupt.requested()) {
                    outcome.not_reached.push_back(block);
                    continue;
                }
                if (!authenticated && session.try_authenticate(sector, type, key) != TOVI_OK) {
                    still.push_back({block, status});
                    continue;
                }
                const int code = session.try_write(block, image.blocks[block]);
                authenticated = code == TOVI_OK;
                if (code == TOVI_OK && block == trailer_of(sector) &&
                    access_bits_kept(session, block, image.blocks[block])) {
                    outcome.kept_bits.push_back(block);
                } else if (code == TOVI_OK) {
                    outcome.written.push_back(block);
                } else {
                    still.push_back({block, code});
                }
            }
            pending = still;
            break;  // this key type authenticated: the other type gets what is left
        }
    }
    if (interrupt.requested()) {
        // What no key got to yet was not refused: it was not tried.
        std::vector<std::pair<int, int>> tried;
        for (const auto& entry : pending) {
            if (entry.second == kNoKeyOpened) {
                outcome.not_reached.push_back(entry.first);
            } else {
                tried.push_back(entry);
            }
        }
        pending = tried;
    }
    for (auto& [block, status] : pending) {
        if (status == kNoKeyOpened) status = refusal;
    }
    outcome.refused = pending;
    return outcome;
}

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

void run_restore(Context& context, const RestoreArgs& args) {
    CardImage image = read_dump_file(args.input);
    const Key first = args.key.parsed();
    std::optional<Key> key_a, key_b;
    if (!args.key_a.empty()) key_a = parse_key(args.key_a, "--key-a");
    if (!args.key_b.empty()) key_b = parse_key(args.key_b, "--key-b");
    // The trailers to write, decided before the card is touched.
    std::array<bool, kSectorCount> write_trailer{};
    std::array<std::string, kBlockCount> left_out;  // why a block is not written, before the card
    Json skipped = Json::array();
    left_out[0] = "the manufacturer block is never written";
    for (int block = 1; block < kBlockCount; ++block) {
        if (is_trailer(block) && !args.trailers) {
            left_out[block] = "a trailer: --trailers writes it";
        } else if (!is_trailer(block) && !image.known[block].all()) {
            left_out[block] = image.known[block].none() ? "the dump did not read it"
                                                        : "the dump knows it only in part";
        } else if (is_trailer(block) && image.known[block].none()) {
            left_out[block] = "the dump did not read it";
        }
    }
    if (args.trailers) {
        for (int sector = 0; sector < kSectorCount; ++sector) {
            std::string why;
            const auto content = trailer_to_write(image, sector, key_a, key_b, why);
            if (content) why = check_trailer(*content, sector, args.force);
            if (!why.empty()) {
                skipped.push_back(Json{{"block", trailer_of(sector)}, {"reason", why}});
                left_out[trailer_of(sector)] = why;
            }
            if (!content || !why.empty()) continue;
            image.blocks[trailer_of(sector)] = *content;
            write_trailer[sector] = true;
        }
    }
    const std::vector<Key> given = search_keys(first, args.sources, context.out);
    context.connect();
    CardSession session(context.connection->reader());
    session.select();
    // Ctrl-C stops after the block under way; the summary says what was written.
    InterruptWatch interrupt;
    Json written = Json::array();
    Json refused = Json::array();
    NotWritten not_written;
    std::string text;
    for (int sector = 0; sector < kSectorCount; ++sector) {
        std::vector<int> blocks;
        for (int block = sector * 4; block < sector * 4 + 3; ++block) {
            if (left_out[block].empty()) blocks.push_back(block);
        }
        // The trailer last: it may change the keys that open the sector.
        if (write_trailer[sector]) blocks.push_back(trailer_of(sector));
        for (int block = sector * 4; block < sector * 4 + 4; ++block) {
            if (!left_out[block].empty()) not_written.add(block, left_out[block]);
        }
        if (blocks.empty()) continue;
        if (interrupt.requested()) {
            for (int block : blocks) not_written.add(block, kNotReached);
            continue;
        }
        const SectorOutcome outcome =
            restore_sector(session, image, sector, blocks, given, interrupt);
        for (int block : outcome.not_reached) not_written.add(block, kNotReached);
        for (int block : outcome.written) written.push_back(block);
        for (const auto& [block, code] : outcome.refused) {
            refused.push_back(
                Json{{"block", block}, {"code", shown_code(code)}, {"error", result_text(code)}});
            text += "block " + std::to_string(block) + " not written: " + result_text(code) + "\n";
            not_written.add(block, result_text(code));
        }
        for (int block : outcome.kept_bits) {
            const std::string why = "written in part: the card kept its access bits";
            refused.push_back(Json{{"block", block}, {"code", 0x05}, {"error", why}});
            text += "block " + std::to_string(block) + " " + why + "\n";
            not_written.add(block, why);
        }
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
