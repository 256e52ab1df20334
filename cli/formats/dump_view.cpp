#include "dump_view.h"

#include <algorithm>

#include "block_table.h"
#include "hex_text.h"

namespace tovi::cli {
namespace {

using Json = nlohmann::ordered_json;

std::string key_text(const std::optional<Key>& key) {
    // Padded to the 12 characters of a key in hex, to keep the header columns in line.
    return key ? to_hex(*key) : std::string("unknown     ");
}

std::string access_text(const SectorView& sector, const BlockView& block) {
    // Has to come first: a blocked sector has no access codes either, so the next test would turn
    // it into an empty note.
    if (sector.blocked) return "blocked: inconsistent access bits";
    if (!block.access_code) return "";
    const std::uint8_t code = *block.access_code;
    return access_code_bits(code) + " " +
           (is_trailer(block.block) ? brief_trailer_code(code) : brief_data_code(code));
}

std::string value_text(const BlockView& block) {
    const auto& standard = block.standard_value;
    const auto& tovi = block.tovi_value;
    // Byte 12 is shown once for both layouts. As a byte it is promoted to int, so it prints as a
    // number from 0 to 255.
    const std::string address = ", address " + std::to_string(block.content[12]);
    // When both layouts read the same number it is given once; otherwise each reading is named by
    // its layout, because the bytes alone do not settle which one is right.
    if (standard && tovi && *standard == *tovi) {
        return "value " + std::to_string(*tovi) + " (both layouts)" + address;
    }
    std::string text = "value ";
    if (standard) text += std::to_string(*standard) + " (standard)";
    if (standard && tovi) text += " or ";
    if (tovi) text += std::to_string(*tovi) + " (tovi)";
    return text + address;
}

Json unknown_bytes(KnownBytes known) {
    Json list = Json::array();
    for (int i = 0; i < kBlockSize; ++i) {
        if (!known.byte(i)) list.push_back(i);
    }
    return list;
}

// A key the dump file does not list but its trailer holds (raw and .eml keep keys only
// there): the bytes as restore takes them. Zeros are what a card shows for a hidden key.
std::optional<Key> trailer_key(const CardImage& image, int sector, int first) {
    const int trailer = trailer_of(sector);
    // All six bytes must be known, since a key with a guessed byte would look like a real one.
    if (!image.known[trailer].covers(KnownBytes::range(first, 6))) return std::nullopt;
    Key key{};
    std::copy_n(image.blocks[trailer].begin() + first, 6, key.begin());
    if (key == Key{}) return std::nullopt;
    return key;
}

}  // namespace

DumpView view_of(const CardImage& image) {
    DumpView view;
    view.uid = image.uid;
    for (int s = 0; s < kSectorCount; ++s) {
        SectorView& sector = view.sectors[s];
        sector.sector = s;
        sector.keys = image.keys[s];
        // Keys the image lists win; the trailer is asked only for a missing one. Key A starts at
        // trailer byte 0 and key B at byte 10, with the access bytes 6 to 9 between them.
        if (!sector.keys.key_a) sector.keys.key_a = trailer_key(image, s, 0);
        if (!sector.keys.key_b) sector.keys.key_b = trailer_key(image, s, 10);
        const int trailer = trailer_of(s);
        // Empty in two cases, unknown access bytes and inconsistent ones. Only the second sets
        // blocked, so the renderers can tell them apart.
        std::optional<AccessCodes> codes;
        if (image.known[trailer].covers(kAccessBitsBytes)) {
            const Block& t = image.blocks[trailer];
            sector.access_bits = AccessBits{t[6], t[7], t[8], t[9]};
            codes = decode_access_bits(*sector.access_bits);
            sector.blocked = !codes;
        }
        // The loop index is also the index into the codes, with the trailer last: in sector 2, i =
        // 3 is block 11 and takes code 3.
        for (int i = 0; i < 4; ++i) {
            BlockView& block = sector.blocks[i];
            block.block = first_block(s) + i;
            block.content = image.blocks[block.block];
            block.known = image.known[block.block];
            if (codes) block.access_code = (*codes)[i];
            // Trailers hold keys and block 0 the UID, so neither is read as a value. The bare
            // block.known is true only when all 16 bytes are known, which keeps unknown zeros from
            // being read as part of a value.
            if (!is_trailer(block.block) && block.block != 0 && block.known) {
                block.standard_value = value_in(ValueLayout::standard, block.content);
                block.tovi_value = value_in(ValueLayout::tovi, block.content);
            }
            view.known_blocks += block.known.all() ? 1 : 0;
            // A block with no known byte is in neither count, so the two can add up to less than
            // 64.
            view.partly_known += !block.known.all() && !block.known.none() ? 1 : 0;
        }
    }
    return view;
}

std::string view_text(const DumpView& view) {
    std::string text = "card " + (view.uid ? to_hex(*view.uid) : std::string("UID unknown")) +
                       ": " + std::to_string(view.known_blocks) + " of 64 blocks known";
    if (view.partly_known > 0) text += ", " + std::to_string(view.partly_known) + " in part";
    text += "\n";
    for (const SectorView& sector : view.sectors) {
        // The extra space after a one-digit sector number keeps the headers in line.
        text += "sector " + std::to_string(sector.sector) + (sector.sector < 10 ? " " : "") +
                "  key A " + key_text(sector.keys.key_a) + "  key B " +
                key_text(sector.keys.key_b) + "  access " +
                (sector.access_bits ? access_bits_text(*sector.access_bits) : "unknown") + "\n";
        for (const BlockView& block : sector.blocks) {
            std::string note = access_text(sector, block);
            // Replaces the access text even when the sector's access bits are known, as the row
            // has no bytes to which the rights could be related.
            if (block.known.none()) note = "unknown";
            // Added to the note after two spaces, or alone when there is no access text, so the
            // row has no stray gap.
            if (block.tovi_value) note += (note.empty() ? "" : "  ") + value_text(block);
            text += block_row(block.block, block.content, block.known, note);
        }
    }
    return text;
}

Json view_json(const DumpView& view) {
    Json sectors = Json::array();
    for (const SectorView& sector : view.sectors) {
        Json blocks = Json::array();
        for (const BlockView& block : sector.blocks) {
            Json entry{{"block", block.block}};
            // A partly known block gives full hex with filler at its unknown places, so "data"
            // must be read together with "unknown". Null is kept for a block of which nothing is
            // known.
            entry["data"] = block.known.none() ? Json(nullptr) : Json(to_hex(block.content));
            entry["unknown"] = unknown_bytes(block.known);
            // Without a code both entries are left out rather than set to null, so scripts have to
            // test for them; "value" below works the same way.
            if (block.access_code) {
                const std::uint8_t code = *block.access_code;
                entry["access"] = access_code_bits(code);
                entry["rights"] = is_trailer(block.block) ? describe_trailer_code(code)
                                                          : describe_data_code(code);
            }
            if (block.tovi_value) {
                // Turns an empty reading into null, so both layouts are named whenever "value" is
                // there.
                const auto reading = [](const std::optional<std::uint32_t>& v) {
                    return v ? Json(*v) : Json(nullptr);
                };
                entry["value"] = Json{{"standard", reading(block.standard_value)},
                                      {"tovi", reading(block.tovi_value)},
                                      {"address", block.content[12]}};
            }
            blocks.push_back(std::move(entry));
        }
        const auto key = [](const std::optional<Key>& k) {
            return k ? Json(to_hex(*k)) : Json(nullptr);
        };
        Json entry{{"sector", sector.sector},
                   {"key_a", key(sector.keys.key_a)},
                   {"key_b", key(sector.keys.key_b)}};
        entry["access_bits"] =
            sector.access_bits ? Json(access_bits_text(*sector.access_bits)) : Json(nullptr);
        // Null access bits with false here mean unknown; hex digits with true mean known but
        // inconsistent.
        entry["blocked"] = sector.blocked;
        entry["blocks"] = std::move(blocks);
        sectors.push_back(std::move(entry));
    }
    return Json{{"uid", view.uid ? Json(to_hex(*view.uid)) : Json(nullptr)},
                {"known_blocks", view.known_blocks},
                {"partly_known_blocks", view.partly_known},
                {"sectors", std::move(sectors)}};
}

}  // namespace tovi::cli
