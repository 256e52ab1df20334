#include "card_restore.h"

#include <algorithm>

#include "failure.h"
#include "key_candidates.h"
#include "tovi.h"
#include "trailer_readback.h"

namespace tovi::cli {
namespace {

// A trailer goes back only when its access bits are consistent, and only when they leave it
// writable unless that was allowed. Inconsistent bits would block the sector for good.
LeftOut check_trailer(const Block& t, bool permanent) {
    const AccessBits bits{t[6], t[7], t[8], t[9]};
    const auto codes = decode_access_bits(bits);
    if (!codes) return LeftOut::bits_inconsistent;
    if (!permanent && !access_bits_writable((*codes)[3])) return LeftOut::bits_permanent;
    return LeftOut::none;
}

// The trailer to write: every byte known, from the dump, or the keys given where the dump
// lacks them. Nothing unknown is ever written, so without them the trailer is left out.
LeftOut complete_trailer(const CardImage& image, int sector, const RestoreOptions& options,
                         Block& content) {
    const int trailer = trailer_of(sector);
    const KnownBytes known = image.known[trailer];
    content = image.blocks[trailer];
    if (!known.covers(kAccessBitsBytes)) return LeftOut::bits_unknown;
    const struct {
        KnownBytes part;
        int first;
        const std::optional<Key>& dump_key;
        const std::optional<Key>& given;
        LeftOut unknown;
    } keys[] = {{kKeyABytes, 0, image.keys[sector].key_a, options.key_a, LeftOut::key_a_unknown},
                {kKeyBBytes, 10, image.keys[sector].key_b, options.key_b, LeftOut::key_b_unknown}};
    for (const auto& k : keys) {
        // The file's key records first (Proxmark3's SectorKeys; raw and .eml keep their keys
        // in the trailer, as written): a card shows zeros for key A, so a JSON trailer may
        // hold zeros where the dump knew the key.
        const std::optional<Key>& key = k.dump_key ? k.dump_key : k.given;
        const bool zeros = std::all_of(content.begin() + k.first, content.begin() + k.first + 6,
                                       [](std::uint8_t b) { return b == 0; });
        if (!k.dump_key && known.covers(k.part) && !zeros) continue;
        if (!key) return k.unknown;
        std::copy(key->begin(), key->end(), content.begin() + k.first);
    }
    return LeftOut::none;
}

}  // namespace

std::vector<int> RestorePlan::blocks_of(int sector) const {
    std::vector<int> blocks;
    for (int block = first_block(sector); block < first_block(sector + 1); ++block) {
        if (writes(block)) blocks.push_back(block);
    }
    return blocks;
}

AccessBits RestorePlan::bits_of(int trailer) const {
    const Block& t = image.blocks[trailer];
    return AccessBits{t[6], t[7], t[8], t[9]};
}

RestorePlan plan_restore(const CardImage& dump, const RestoreOptions& options) {
    RestorePlan plan;
    plan.image = dump;
    plan.left_out[0] = LeftOut::manufacturer;
    for (int block = 1; block < kBlockCount; ++block) {
        if (is_trailer(block) && !options.trailers) {
            plan.left_out[block] = LeftOut::trailer_not_asked;
        } else if (!is_trailer(block) && !dump.known[block].all()) {
            plan.left_out[block] =
                dump.known[block].none() ? LeftOut::not_in_dump : LeftOut::partly_known;
        } else if (is_trailer(block) && dump.known[block].none()) {
            plan.left_out[block] = LeftOut::not_in_dump;
        }
    }
    if (!options.trailers) return plan;
    for (int sector = 0; sector < kSectorCount; ++sector) {
        const int trailer = trailer_of(sector);
        if (plan.left_out[trailer] != LeftOut::none) continue;
        Block content{};
        LeftOut why = complete_trailer(dump, sector, options, content);
        if (why == LeftOut::none) why = check_trailer(content, options.permanent);
        // Only a trailer written takes the given keys: the others stay as the dump has them.
        if (why == LeftOut::none) plan.image.blocks[trailer] = content;
        plan.left_out[trailer] = why;
    }
    return plan;
}

std::vector<Key> restore_keys(const CardImage& dump, int sector, KeyType type,
                              const std::vector<Key>& given) {
    std::vector<Key> keys;
    const SectorKeys& known = dump.keys[sector];
    const auto& key = type == KeyType::a ? known.key_a : known.key_b;
    if (key) keys.push_back(*key);
    // Raw and .eml dumps carry the keys only in the trailer, where tovi's dump puts them.
    const Block& t = dump.blocks[trailer_of(sector)];
    Key in_trailer{};
    std::copy_n(t.begin() + (type == KeyType::a ? card::kKeyAOffset : card::kKeyBOffset),
                card::kKeySize, in_trailer.begin());
    const KnownBytes part = type == KeyType::a ? kKeyABytes : kKeyBBytes;
    if (dump.known[trailer_of(sector)].covers(part)) add_unique(keys, in_trailer);
    for (const Key& k : given) add_unique(keys, k);
    return keys;
}

std::vector<BlockResult> restore_sector(CardSession& session, const RestorePlan& plan, int sector,
                                        const std::vector<int>& blocks,
                                        const std::vector<Key>& given, RestoreRun& run) {
    std::vector<BlockResult> results;
    const auto finish = [&](BlockResult result) {
        run.done(result);
        results.push_back(result);
    };
    // A block no key got to is refused with what the card said to the keys: a blocked
    // sector is blocked, a reader that stopped answering says so, not "authentication failed".
    constexpr int kNoKeyOpened = -1;
    int refusal = 0x03;
    struct Pending {
        int block;
        int status;
        bool unchecked;  // its bytes could not be read to compare with the expected ones
    };
    std::vector<Pending> pending;
    for (int block : blocks) pending.push_back({block, kNoKeyOpened, false});
    bool stopped = false;
    for (KeyType type : {KeyType::a, KeyType::b}) {
        for (const Key& key : restore_keys(plan.image, sector, type, given)) {
            if (!stopped) stopped = run.stop();
            if (pending.empty() || refusal == kStatusSectorBlocked || stopped) break;
            if (const int code = session.try_authenticate(sector, type, key); code != TOVI_OK) {
                refusal = code;
                continue;
            }
            std::vector<Pending> still;
            bool authenticated = true;
            for (const Pending& entry : pending) {
                const int block = entry.block;
                // Stopped: the block under way is finished, the rest left as they are.
                if (!stopped) stopped = run.stop();
                if (stopped) {
                    finish({block, BlockOutcome::not_reached, 0, {}});
                    continue;
                }
                if (!authenticated && session.try_authenticate(sector, type, key) != TOVI_OK) {
                    still.push_back(entry);
                    continue;
                }
                if (const auto& expected = run.expected[block]) {
                    Block now{};
                    if (const int code = session.try_read(block, now); code != TOVI_OK) {
                        authenticated = false;
                        still.push_back({block, code, true});
                        continue;
                    }
                    if (now != *expected) {
                        finish({block, BlockOutcome::changed, 0, now});
                        continue;
                    }
                }
                const int code = session.try_write(block, plan.image.blocks[block]);
                authenticated = code == TOVI_OK;
                if (code == TOVI_OK && block == trailer_of(sector) &&
                    access_bits_kept(session, block, plan.image.blocks[block])) {
                    finish({block, BlockOutcome::kept_bits, 0x05, {}});
                } else if (code == TOVI_OK) {
                    finish({block, BlockOutcome::written, 0, {}});
                } else {
                    still.push_back({block, code, false});
                }
            }
            pending = still;
            break;  // this key type authenticated: the other type gets what is left
        }
    }
    if (!stopped) stopped = run.stop();
    // What no key got to yet was not refused when stopped: it was not tried.
    for (const Pending& entry : pending) {
        if (stopped && entry.status == kNoKeyOpened) {
            finish({entry.block, BlockOutcome::not_reached, 0, {}});
        }
    }
    for (const Pending& entry : pending) {
        if (stopped && entry.status == kNoKeyOpened) continue;
        const int status = entry.status == kNoKeyOpened ? refusal : entry.status;
        finish({entry.block,
                entry.unchecked ? BlockOutcome::unchecked : BlockOutcome::refused,
                status,
                {}});
    }
    return results;
}

}  // namespace tovi::cli
