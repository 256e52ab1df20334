// Restore: a dump's blocks back onto the card, for `tovi restore` and the workbench alike. The
// plan is decided from the dump alone before the card is touched: block 0 is never written,
// trailers only when asked for, never one with a byte the dump does not know nor with access
// bits that would block the sector; bits that can never be changed again only when allowed.
// Then each sector is written with the first key that opens it, key B for what key A may not.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access_bits.h"
#include "card_image.h"
#include "card_session.h"

namespace tovi::cli {

struct RestoreOptions {
    bool trailers = false;     // also the sector trailers (keys and access bits)
    bool permanent = false;    // also access bits that can never be changed once written
    std::optional<Key> key_a;  // for trailers whose key A the dump does not know
    std::optional<Key> key_b;
};

// Why the plan leaves a block out, before the card is touched.
enum class LeftOut {
    none,               // written
    manufacturer,       // block 0
    trailer_not_asked,  // a trailer, and trailers were not asked for
    not_in_dump,
    partly_known,
    bits_unknown,   // a trailer whose access bits the dump does not know
    key_a_unknown,  // a trailer whose key A neither the dump nor the options give
    key_b_unknown,
    bits_inconsistent,  // would block the sector for good
    bits_permanent,     // can never be changed once written, and that was not allowed
};

struct RestorePlan {
    CardImage image;  // the dump, its trailers to write completed with the given keys
    std::array<LeftOut, kBlockCount> left_out{};
    // The blocks of `sector` to write, in the order written: the trailer last, since it may
    // change the keys that open the sector.
    std::vector<int> blocks_of(int sector) const;
    // The access bits of a trailer as the dump has them, for the words of a refusal.
    AccessBits bits_of(int trailer) const;
    bool writes(int block) const { return left_out[block] == LeftOut::none; }
};

RestorePlan plan_restore(const CardImage& dump, const RestoreOptions& options);

// The keys to try on `sector`: the dump's own first (the card may already carry them), then
// `given`.
std::vector<Key> restore_keys(const CardImage& dump, int sector, KeyType type,
                              const std::vector<Key>& given);

// What became of one block.
enum class BlockOutcome {
    written,
    refused,      // the card or the reader refused it: `status`
    kept_bits,    // a trailer written in part: the card kept its access bits
    not_reached,  // stopped before it
    changed,      // the card held other bytes than expected: `now`, not written
    unchecked,    // expected bytes given, but the block could not be read to compare
};

struct BlockResult {
    int block = 0;
    BlockOutcome outcome = BlockOutcome::written;
    int status = 0;
    Block now{};
};

struct RestoreRun {
    // Asked before each block; true stops there, the block under way being finished.
    std::function<bool()> stop = [] { return false; };
    // Told of each block as it is done.
    std::function<void(const BlockResult&)> done = [](const BlockResult&) {};
    // Per block, the bytes the card must still hold for the block to be written (what a
    // person was shown); unset: written whatever the card holds.
    std::array<std::optional<Block>, kBlockCount> expected{};
};

// Writes `blocks` of `sector` from `plan`, first with a key A that authenticates, then with key
// B for what key A may not write. One result per block, in the order of `blocks` where the card
// took them. Throws Refused when the reader is gone.
std::vector<BlockResult> restore_sector(CardSession& session, const RestorePlan& plan, int sector,
                                        const std::vector<int>& blocks,
                                        const std::vector<Key>& given, RestoreRun& run);

}  // namespace tovi::cli
