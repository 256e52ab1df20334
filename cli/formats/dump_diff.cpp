/*
 * Compares two card images byte by byte and renders the result as text or JSON. diff_of uses the
 * known masks to sort each byte into differing, one-sided or neither; add_refused_keys can then
 * append to the same DumpDiff, so it has to run before the rendering. Both renderers take their
 * verdict from same() and differing_blocks(), which keeps text and JSON in agreement.
 */
#include "dump_diff.h"

#include <cstdio>

#include "hex_text.h"

namespace tovi::cli {
namespace {

using Json = nlohmann::ordered_json;

std::string bytes_text(const Block& content, KnownBytes known) {
    std::string text;
    for (int i = 0; i < kBlockSize; ++i) {
        text += i == 0 ? "" : " ";
        text += known.byte(i) ? to_hex(&content[i], 1) : std::string("??");
    }
    return text;
}

std::string marks(KnownBytes differing) {
    std::string text;
    // Each byte takes two characters and a space, as in bytes_text, so the marks land under their
    // bytes. With bytes 0 and 2 differing, four spaces stand between the two marks.
    for (int i = 0; i < kBlockSize; ++i) {
        text += i == 0 ? "" : " ";
        text += differing.byte(i) ? "^^" : "  ";
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

Json index_list(KnownBytes bytes) {
    Json list = Json::array();
    for (int i = 0; i < kBlockSize; ++i) {
        if (bytes.byte(i)) list.push_back(i);
    }
    return list;
}

Json hex_or_null(const Block& content, KnownBytes known) {
    // Null only when nothing is known. A partly known block still gives all 16 bytes, the unknown
    // ones as the image holds them, so the reader needs the index lists beside it.
    if (known.none()) return nullptr;
    Json text = to_hex(content);
    return text;
}

// "0, 8-12, 15-63": block numbers in order, runs as ranges.
std::string ranges_text(const std::vector<int>& numbers) {
    std::string text;
    // Each pass takes one run and jumps past it. For 0, 8, 9, 10, 15 the runs end at indexes 0, 3
    // and 4, which gives "0, 8-10, 15".
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t last = i;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
        text += (text.empty() ? "" : ", ") + std::to_string(numbers[i]);
        if (last > i) text += "-" + std::to_string(numbers[last]);
        i = last + 1;
    }
    return text;
}

void compare_key(int sector, char type, const std::optional<Key>& a, const std::optional<Key>& b,
                 DumpDiff& diff) {
    // A key missing on either side is no difference here; one that only A has is left to
    // add_refused_keys.
    if (a && b && *a != *b) diff.keys.push_back(KeyDifference{sector, type, *a, *b});
}

}  // namespace

bool DumpDiff::same() const {
    // One-sided bytes do not count against sameness, but a refused key does, since it sits in the
    // same list as the differing ones.
    return differing_blocks() == 0 && keys.empty();
}

int DumpDiff::differing_blocks() const {
    int count = 0;
    // The list also holds blocks with one-sided bytes only, so its size can be more than this
    // count.
    for (const BlockDifference& block : blocks) count += block.differing.none() ? 0 : 1;
    return count;
}

DumpDiff diff_of(const CardImage& a, const CardImage& b) {
    DumpDiff diff;
    for (int block = 0; block < kBlockCount; ++block) {
        BlockDifference d;
        d.block = block;
        d.a = a.blocks[block];
        d.b = b.blocks[block];
        d.known_a = a.known[block];
        d.known_b = b.known[block];
        for (int i = 0; i < kBlockSize; ++i) {
            const bool in_a = d.known_a.byte(i), in_b = d.known_b.byte(i);
            // The masks never overlap: differing needs the byte on both sides, one_side on exactly
            // one. A byte unknown to both sets neither, and a block where both stay empty is not
            // recorded.
            d.differing.set(i, in_a && in_b && d.a[i] != d.b[i]);
            d.one_side.set(i, in_a != in_b);
        }
        if (!d.differing.none() || !d.one_side.none()) diff.blocks.push_back(d);
    }
    for (int sector = 0; sector < kSectorCount; ++sector) {
        compare_key(sector, 'A', a.keys[sector].key_a, b.keys[sector].key_a, diff);
        compare_key(sector, 'B', a.keys[sector].key_b, b.keys[sector].key_b, diff);
    }
    return diff;
}

void add_refused_keys(const CardImage& a, const CardImage& card, DumpDiff& diff) {
    for (int sector = 0; sector < kSectorCount; ++sector) {
        const struct {
            char type;
            const std::optional<Key>& mine;
            const std::optional<Key>& theirs;
        } keys[] = {{'A', a.keys[sector].key_a, card.keys[sector].key_a},
                    {'B', a.keys[sector].key_b, card.keys[sector].key_b}};
        for (const auto& k : keys) {
            // compare_key records a key only when both sides have it, so the two never list the
            // same key. A second call on the same diff would append the refused keys again.
            if (k.mine && !k.theirs) {
                // The empty Key only fills the place of b; whoever shows the entry must look at
                // refused first.
                diff.keys.push_back(KeyDifference{sector, k.type, *k.mine, Key{}, true});
            }
        }
    }
}

std::string diff_text(const DumpDiff& diff, const std::string& name_a, const std::string& name_b) {
    std::string text = "A " + name_a + "\nB " + name_b + "\n";
    std::vector<int> one_sided;
    for (const BlockDifference& d : diff.blocks) {
        // Noted before the skip below, because a block can have differing and one-sided bytes at
        // once and then appears in both parts of the text.
        if (!d.one_side.none()) one_sided.push_back(d.block);
        if (d.differing.none()) continue;
        char number[16];
        std::snprintf(number, sizeof number, "block %2d  ", d.block);
        text += std::string(number) + "A " + bytes_text(d.a, d.known_a) + "\n";
        text += "          B " + bytes_text(d.b, d.known_b) + "\n";
        // Twelve spaces cover the ten of the block label and the two of the side letter.
        text += "            " + marks(d.differing) + "\n";
    }
    for (const KeyDifference& k : diff.keys) {
        text += "sector " + std::to_string(k.sector) + " key " + k.type + ": A " + to_hex(k.a) +
                (k.refused ? ", refused by B" : ", B " + to_hex(k.b)) + "\n";
    }
    if (!one_sided.empty()) {
        text += "not compared, known on one side only: blocks " + ranges_text(one_sided) + "\n";
    }
    if (diff.same()) {
        text += "same: no byte known on both sides differs\n";
    } else {
        const int blocks = diff.differing_blocks();
        const std::size_t keys = diff.keys.size();
        text += std::to_string(blocks) + (blocks == 1 ? " block" : " blocks") + " and " +
                std::to_string(keys) + (keys == 1 ? " key" : " keys") + " differ\n";
    }
    return text;
}

Json diff_json(const DumpDiff& diff) {
    Json blocks = Json::array();
    for (const BlockDifference& d : diff.blocks) {
        // Blocks with one-sided bytes only are listed too, with an empty differing_bytes, so this
        // array can be longer than differing_blocks says.
        blocks.push_back(Json{{"block", d.block},
                              {"a", hex_or_null(d.a, d.known_a)},
                              {"b", hex_or_null(d.b, d.known_b)},
                              {"differing_bytes", index_list(d.differing)},
                              {"one_side_bytes", index_list(d.one_side)}});
    }
    Json keys = Json::array();
    for (const KeyDifference& k : diff.keys) {
        Json key{{"sector", k.sector},
                 {"type", std::string(1, k.type)},
                 {"a", to_hex(k.a)},
                 {"b", k.refused ? Json(nullptr) : Json(to_hex(k.b))}};
        if (k.refused) key["refused"] = true;
        keys.push_back(std::move(key));
    }
    return Json{{"same", diff.same()},
                {"differing_blocks", diff.differing_blocks()},
                {"blocks", std::move(blocks)},
                {"keys", std::move(keys)}};
}

}  // namespace tovi::cli
