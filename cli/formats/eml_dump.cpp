/*
 * Reads and writes a dump as 64 lines of hex, one per block, with comment lines that say which
 * bytes are unknown. A marker applies to the block line after it: the writer puts it before the
 * data, and the reader holds it in next_known until that line comes. Keys and UID are derived only
 * after all blocks and masks are in place.
 */
#include "eml_dump.h"

#include "hex_text.h"

namespace tovi::cli {
namespace {

constexpr std::string_view kUnknownBlock = "# unknown block";
// Matched as a prefix, its last space included, so the range list starts right after it; the
// marker for a whole unknown block must be the entire line.
constexpr std::string_view kUnknownBytes = "# unknown bytes ";

// "5-15" or "0-5,10-15": the unknown bytes of a block that is partly known.
std::string ranges_text(KnownBytes known) {
    std::string text;
    // Known bytes are stepped over and each unknown run is taken whole. With only bytes 6 to 9
    // known, the runs are 0 to 5 and 10 to 15, written "0-5,10-15".
    for (int i = 0; i < kBlockSize;) {
        if (known.byte(i)) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < kBlockSize && !known.byte(last + 1)) ++last;
        if (!text.empty()) text += ',';
        text += std::to_string(i) + (last > i ? "-" + std::to_string(last) : "");
        i = last + 1;
    }
    return text;
}

// The known bytes that a "# unknown bytes" list leaves; nullopt for a list that is malformed.
std::optional<KnownBytes> known_after(std::string_view list) {
    // Starts with every byte known and clears the listed ones: "5-15" leaves bytes 0 to 4. Ranges
    // that overlap do no harm, as clearing a bit twice changes nothing.
    KnownBytes known = true;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view range = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const std::size_t dash = range.find('-');
        const auto first = parse_index(range.substr(0, dash), kBlockSize);
        // A number without a dash is a range of one, so "7" clears byte 7 only.
        const auto last = dash == std::string_view::npos
                              ? first
                              : parse_index(range.substr(dash + 1), kBlockSize);
        // A backward range such as "9-4" is refused, since the loop below would pass over it and
        // leave those bytes marked as known.
        if (!first || !last || *last < *first) return std::nullopt;
        for (int i = *first; i <= *last; ++i) known.set(i, false);
    }
    return known;
}

Parsed<CardImage> fail_at(std::size_t line_number, const std::string& what) {
    return Parsed<CardImage>::fail("line " + std::to_string(line_number) + ": " + what);
}

}  // namespace

Parsed<CardImage> read_eml_dump(std::string_view text) {
    CardImage image;
    int block = 0;
    std::size_t line_number = 0;
    KnownBytes next_known = true;  // what a marker comment says of the next block
    while (!text.empty()) {
        const std::string_view line = take_line(text);
        ++line_number;
        if (!line.empty() && line.front() == '#') {
            if (line == kUnknownBlock) {
                next_known = false;
            } else if (line.substr(0, kUnknownBytes.size()) == kUnknownBytes) {
                const auto known = known_after(line.substr(kUnknownBytes.size()));
                if (!known) return fail_at(line_number, "not a list of byte numbers 0 to 15");
                next_known = *known;
            }
            // Other comments are skipped without touching next_known, so one may stand between a
            // marker and its block.
            continue;
        }
        // Blank lines are let through only after the last block, where a file may end with some.
        if (line.empty() && block == kBlockCount) continue;
        if (block == kBlockCount) return fail_at(line_number, "more than 64 blocks");
        const auto content = parse_hex_array<Block>(line);
        if (!content) return fail_at(line_number, "not a block of 32 hex digits");
        image.blocks[block] = *content;
        image.known[block] = next_known;
        // A marker is good for one block; without this reset all later blocks would inherit it.
        next_known = true;
        ++block;
    }
    if (block != kBlockCount) {
        return Parsed<CardImage>::fail("an .eml dump holds 64 blocks, not " +
                                       std::to_string(block));
    }
    // Whatever digits the file had at unknown places are dropped here, so they cannot make two
    // equal dumps compare as different.
    image.clear_unknown_bytes();
    take_keys_from_trailers(image);
    image.uid = uid_of_block0(image);
    return Parsed<CardImage>::ok(image);
}

std::string write_eml_dump(const CardImage& image) {
    std::string text;
    for (int block = 0; block < kBlockCount; ++block) {
        const KnownBytes known = image.known[block];
        if (known.none()) {
            text += std::string(kUnknownBlock) + "\n";
        } else if (!known.all()) {
            text += std::string(kUnknownBytes) + ranges_text(known) + "\n";
        }
        // Written for unknown blocks too, because the reader finds a block's number by counting
        // data lines and demands 64 of them.
        text += to_hex(image.blocks[block]) + "\n";
    }
    return text;
}

}  // namespace tovi::cli
