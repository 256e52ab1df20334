#include "mct_dump.h"

#include "hex_text.h"

namespace tovi::cli {
namespace {

constexpr std::string_view kSectorHeader = "+Sector: ";

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "+Sector: N" with N of one or two digits; -1 for a line that is no header.
int header_sector(std::string_view line) {
    if (line.substr(0, kSectorHeader.size()) != kSectorHeader) return -1;
    const std::string_view number = line.substr(kSectorHeader.size());
    if (number.empty() || number.size() > 2) return -1;
    int sector = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return -1;
        sector = sector * 10 + (c - '0');
    }
    return sector;
}

// A block line into the image; false unless 16 pairs, each two hex digits or "--".
bool take_block(std::string_view line, CardImage& image, int block) {
    if (line.size() != 2 * kBlockSize) return false;
    for (int i = 0; i < kBlockSize; ++i) {
        const char high = line[2 * i], low = line[2 * i + 1];
        if (high == '-' && low == '-') continue;
        const int h = digit_value(high), l = digit_value(low);
        if (h < 0 || l < 0) return false;
        image.blocks[block][i] = static_cast<std::uint8_t>(h << 4 | l);
        image.known[block].set(i, true);
    }
    return true;
}

std::optional<Key> key_at(const CardImage& image, int block, int first) {
    if (!image.known[block].covers(KnownBytes::range(first, 6))) return std::nullopt;
    Key key{};
    for (int i = 0; i < 6; ++i) key[i] = image.blocks[block][first + i];
    return key;
}

void put_key(const std::optional<Key>& key, int first, Block& content, KnownBytes& known) {
    if (!key) return;
    for (int i = 0; i < 6; ++i) {
        content[first + i] = (*key)[i];
        known.set(first + i, true);
    }
}

Parsed<CardImage> fail_at(std::size_t line_number, const std::string& what) {
    return Parsed<CardImage>::fail("line " + std::to_string(line_number) + ": " + what);
}

}  // namespace

Parsed<CardImage> read_mct_dump(std::string_view text) {
    CardImage image;
    std::array<bool, kSectorCount> seen{};
    int sector = -1;
    int blocks_left = 0;  // of the current sector
    std::size_t line_number = 0;
    bool any_sector = false;
    while (!text.empty()) {
        const std::string_view line = take_line(text);
        ++line_number;
        if (blocks_left == 0) {
            if (line.empty()) continue;
            sector = header_sector(line);
            if (sector < 0) return fail_at(line_number, "not a \"+Sector: N\" line");
            if (sector >= kSectorCount) {
                return fail_at(line_number, "sector " + std::to_string(sector) +
                                                " is not on a 1K card (sectors 0 to 15)");
            }
            if (seen[sector]) {
                return fail_at(line_number, "sector " + std::to_string(sector) + " again");
            }
            seen[sector] = true;
            any_sector = true;
            blocks_left = kBlocksPerSector;
            continue;
        }
        if (blocks_left == 4 && !line.empty() && line.front() == '*') {
            blocks_left = 0;  // the sector was not read
            continue;
        }
        const int block = first_block(sector) + (kBlocksPerSector - blocks_left);
        if (!take_block(line, image, block)) {
            return fail_at(line_number, "not a block of 32 hex digits or \"-\" pairs");
        }
        --blocks_left;
    }
    if (blocks_left != 0) {
        return Parsed<CardImage>::fail("sector " + std::to_string(sector) +
                                       " ends before its four blocks");
    }
    if (!any_sector) return Parsed<CardImage>::fail("no \"+Sector: N\" line");
    for (int s = 0; s < kSectorCount; ++s) {
        image.keys[s].key_a = key_at(image, trailer_of(s), 0);
        image.keys[s].key_b = key_at(image, trailer_of(s), 10);
    }
    image.uid = uid_of_block0(image);
    return Parsed<CardImage>::ok(image);
}

std::string write_mct_dump(const CardImage& image) {
    std::string text;
    for (int sector = 0; sector < kSectorCount; ++sector) {
        text += std::string(kSectorHeader) + std::to_string(sector) + "\n";
        for (int block = first_block(sector); block < first_block(sector + 1); ++block) {
            Block content = image.blocks[block];
            KnownBytes known = image.known[block];
            // The format keeps the keys in the trailer: put in those found.
            if (is_trailer(block)) {
                put_key(image.keys[sector].key_a, 0, content, known);
                put_key(image.keys[sector].key_b, 10, content, known);
            }
            for (int i = 0; i < kBlockSize; ++i) {
                text += known.byte(i) ? to_hex(&content[i], 1) : std::string("--");
            }
            text += "\n";
        }
    }
    return text;
}

}  // namespace tovi::cli
