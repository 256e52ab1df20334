// Block-by-block differences of two card images (two dumps, or a dump and the card as dumped
// now). Only bytes known on both sides can differ; bytes known on one side only are listed
// apart, as not compared, because an unknown byte is no evidence either way.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "card_image.h"

namespace tovi::cli {

struct BlockDifference {
    int block = 0;
    Block a{}, b{};
    KnownBytes known_a, known_b;
    KnownBytes differing;  // known on both sides, not equal
    KnownBytes one_side;   // known on one side only
};

struct KeyDifference {
    int sector = 0;
    char type = 'A';
    Key a{}, b{};
    bool refused = false;  // B is the card, and it refused A's key: `b` is not known
};

struct DumpDiff {
    std::vector<BlockDifference> blocks;  // every block with a differing or one-sided byte
    std::vector<KeyDifference> keys;      // keys known on both sides that differ
    bool same() const;                    // nothing known on both sides differs
    int differing_blocks() const;
};

DumpDiff diff_of(const CardImage& a, const CardImage& b);
// For B read from the card with A's keys among the candidates: a key of A that B has not is
// one the card refused, and a clone that refuses the dump's key is no clone.
void add_refused_keys(const CardImage& a, const CardImage& card, DumpDiff& diff);

// The differing blocks with both sides and a mark under each differing byte, then the keys,
// what could not be compared, and a last line that says same or how many blocks differ.
std::string diff_text(const DumpDiff& diff, const std::string& name_a, const std::string& name_b);
nlohmann::ordered_json diff_json(const DumpDiff& diff);

}  // namespace tovi::cli
