/*
 * Turns parts of a card image into terminal text, one header line per sector and one row per
 * block. The access column is made first by block_access_column and handed to block_row as plain
 * text, so the row needs no knowledge of access codes. Column and header both read the sector's
 * trailer, and only when its access bytes are known.
 */
#include "block_table.h"

#include <cstdio>

#include "access_bits.h"
#include "hex_text.h"

namespace tovi::cli {
namespace {

std::optional<AccessCodes> sector_codes(const CardImage& image, int sector) {
    const int trailer = trailer_of(sector);
    if (!image.known[trailer].covers(kAccessBitsBytes)) return std::nullopt;
    const Block& t = image.blocks[trailer];
    return trailer_access_codes(t);
}

std::string key_text(const std::optional<Key>& key) {
    // Padded to 12 characters, the length of a six-byte key in hex, so that what follows lines up.
    return key ? to_hex(*key) : std::string("not found   ");
}

}  // namespace

std::string block_row(int block, const Block& content, KnownBytes known,
                      const std::string& access) {
    char number[8];
    std::snprintf(number, sizeof number, "%3d ", block);
    std::string row = number;
    std::string ascii;
    for (int i = 0; i < kBlockSize; ++i) {
        const std::uint8_t byte = content[i];
        const bool shown = known.byte(i);
        row += ' ';
        row += shown ? to_hex(&byte, 1) : std::string("??");
        // Only 0x20 to 0x7E go out as they are, since control bytes would upset the terminal: 0x41
        // gives A, 0x0A a dot.
        ascii += !shown ? '?' : (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '.';
    }
    row += "  |" + ascii + "|";
    if (!access.empty()) row += "  " + access;
    return row + "\n";
}

std::string block_access_column(const CardImage& image, int block) {
    const int sector = sector_of(block);
    const int trailer = trailer_of(sector);
    // Tested here as well because sector_codes gives nullopt both for unknown and for inconsistent
    // bits; past this point it can only mean inconsistent.
    if (!image.known[trailer].covers(kAccessBitsBytes)) return "";
    const auto codes = sector_codes(image, sector);
    if (!codes) return "blocked: inconsistent access bits";
    const std::uint8_t code = (*codes)[block_in_sector(block)];
    return access_code_bits(code) + " " +
           (is_trailer(block) ? brief_trailer_code(code) : brief_data_code(code));
}

std::string sector_header(const CardImage& image, int sector) {
    const SectorKeys& keys = image.keys[sector];
    std::string header = "sector " + std::to_string(sector) + (sector < 10 ? " " : "") +
                         "  key A " + key_text(keys.key_a) + "  key B " + key_text(keys.key_b);
    const int trailer = trailer_of(sector);
    header += "  access ";
    header += image.known[trailer].covers(kAccessBitsBytes)
                  ? trailer_access_bits_text(image.blocks[trailer])
                  : "unknown";
    return header + "\n";
}

}  // namespace tovi::cli
