#include "json_dump.h"

#include <nlohmann/json.hpp>

#include "access_bits.h"
#include "hex_text.h"

namespace tovi::cli {
namespace {

using Json = nlohmann::ordered_json;

Json access_conditions_text(const Block& trailer) {
    const AccessBits bits{trailer[6], trailer[7], trailer[8], trailer[9]};
    const auto codes = decode_access_bits(bits);
    Json text = Json::object();
    for (int block = 0; block < 4; ++block) {
        const std::string name = "block" + std::to_string(block);
        if (!codes) {
            text[name] = "inconsistent access bits: sector blocked";
        } else {
            const std::uint8_t code = (*codes)[block];
            text[name] = access_code_bits(code) + ": " +
                         (block == 3 ? describe_trailer_code(code) : describe_data_code(code));
        }
    }
    text["UserData"] = to_hex(&trailer[9], 1);
    return text;
}

// A string member of 2 x N hex digits, or absent/null; false when it is there but malformed.
template <class Array>
bool optional_hex(const Json& object, const char* name, std::optional<Array>& out) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = parse_hex_array<Array>(it->template get_ref<const std::string&>());
    return out.has_value();
}

bool is_null(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_null();
}

// A JSON number from 0 to limit - 1.
std::optional<std::size_t> small_number(const Json& entry, std::size_t limit) {
    if (!entry.is_number_unsigned() || entry.get<std::uint64_t>() >= limit) return std::nullopt;
    return entry.get<std::size_t>();
}

// The MIFARE Classic layouts: the current one, the one before, and the one with EV1 extras.
bool is_card_file_type(const std::string& type) {
    return type == "mfc v2" || type == "mfcard" || type == "mfc v3";
}

Json hex_part(const Block& block, int first, int count) {
    return Json(to_hex(&block[first], count));
}

Parsed<CardImage> fail(const std::string& message) {
    return Parsed<CardImage>::fail(message);
}

}  // namespace

Parsed<CardImage> read_json_dump(std::string_view text) {
    const Json root = Json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded()) return fail("not valid JSON");
    if (!root.is_object()) return fail("the dump is not a JSON object");
    bool older = true;  // the "mfcard" layout, or none named
    if (const auto type = root.find("FileType"); type != root.end()) {
        if (!type->is_string() || !is_card_file_type(type->get_ref<const std::string&>())) {
            return fail("\"FileType\" " + type->dump() + " is not a MIFARE Classic dump");
        }
        older = type->get_ref<const std::string&>() == "mfcard";
    }
    CardImage image;

    std::optional<Uid> card_uid;
    if (const auto card = root.find("Card"); card != root.end()) {
        if (!card->is_object()) return fail("\"Card\" is not an object");
        const auto uid = card->find("UID");
        // Other UID lengths belong to other cards; the blocks can still be restored.
        if (uid != card->end() && uid->is_string()) {
            card_uid = parse_hex_array<Uid>(uid->get_ref<const std::string&>());
        }
    }

    const auto blocks = root.find("blocks");
    if (blocks == root.end() || !blocks->is_object()) return fail("no \"blocks\" object");
    for (const auto& [name, value] : blocks->items()) {
        const auto block = parse_index(name, kBlockCount);
        if (!block) return fail("\"blocks\": no block \"" + name + "\" on a 1K card");
        const auto content = value.is_string()
                                 ? parse_hex_array<Block>(value.get_ref<const std::string&>())
                                 : std::nullopt;
        if (!content) return fail("block " + name + ": not 32 hex digits");
        image.blocks[*block] = *content;
        image.known[*block] = true;
    }

    if (const auto unknown = root.find("UnknownBlocks"); unknown != root.end()) {
        if (!unknown->is_array()) return fail("\"UnknownBlocks\" is not a list");
        for (const auto& entry : *unknown) {
            const auto block = small_number(entry, kBlockCount);
            if (!block) return fail("\"UnknownBlocks\": not a block number of a 1K card");
            image.known[*block] = false;
        }
    }
    if (const auto unknown = root.find("UnknownBytes"); unknown != root.end()) {
        if (!unknown->is_object()) return fail("\"UnknownBytes\" is not an object");
        for (const auto& [name, value] : unknown->items()) {
            const auto block = parse_index(name, kBlockCount);
            if (!block) return fail("\"UnknownBytes\": no block \"" + name + "\" on a 1K card");
            if (!value.is_array()) return fail("\"UnknownBytes\" " + name + ": not a list");
            for (const auto& entry : value) {
                const auto index = small_number(entry, kBlockSize);
                if (!index) return fail("\"UnknownBytes\" " + name + ": not a byte of a block");
                image.known[*block].set(*index, false);
            }
        }
    }

    if (const auto keys = root.find("SectorKeys"); keys != root.end()) {
        if (!keys->is_object()) return fail("\"SectorKeys\" is not an object");
        for (const auto& [name, value] : keys->items()) {
            const auto sector = parse_index(name, kSectorCount);
            if (!sector) return fail("\"SectorKeys\": no sector \"" + name + "\" on a 1K card");
            if (!value.is_object()) return fail("sector " + name + ": not an object");
            SectorKeys& found = image.keys[*sector];
            if (!optional_hex(value, "KeyA", found.key_a) ||
                !optional_hex(value, "KeyB", found.key_b)) {
                return fail("sector " + name + ": a key is not 12 hex digits");
            }
            // The older layout has no mark for unknown bytes, and tovi kept there the zeros
            // the card shows for a key not found: a null key is unknown in the trailer too.
            KnownBytes& trailer = image.known[trailer_of(*sector)];
            if (older && is_null(value, "KeyA")) trailer = trailer.without(kKeyABytes);
            if (older && is_null(value, "KeyB")) trailer = trailer.without(kKeyBBytes);
        }
    }
    image.clear_unknown_bytes();
    image.uid = card_uid ? card_uid : uid_of_block0(image);
    return Parsed<CardImage>::ok(image);
}

std::string write_json_dump(const CardImage& image) {
    Json root;
    root["Created"] = "tovi";
    root["FileType"] = "mfc v2";
    // What the reader gave for SAK and ATQA, else block 0's bytes after the UID and its check
    // byte, in block 0's order (ATQA low byte first); unknown ones are null.
    const Block& block0 = image.blocks[0];
    Json card = Json::object();
    if (image.uid) card["UID"] = to_hex(*image.uid);
    if (image.atqa) {
        card["ATQA"] = to_hex(*image.atqa);
    } else {
        card["ATQA"] =
            image.known[0].covers(KnownBytes::range(6, 2)) ? hex_part(block0, 6, 2) : Json(nullptr);
    }
    if (image.sak) {
        card["SAK"] = to_hex(&*image.sak, 1);
    } else {
        card["SAK"] = image.known[0].byte(5) ? hex_part(block0, 5, 1) : Json(nullptr);
    }
    root["Card"] = std::move(card);
    Json blocks = Json::object();
    Json unknown = Json::array();
    Json unknown_bytes = Json::object();
    for (int block = 0; block < kBlockCount; ++block) {
        // Every block is written, unknown bytes as zero: readers take blocks 0, 1, ... until
        // the first one missing.
        blocks[std::to_string(block)] = to_hex(image.blocks[block]);
        const KnownBytes known = image.known[block];
        if (known.none()) {
            unknown.push_back(block);
        } else if (!known.all()) {
            Json bytes = Json::array();
            for (int i = 0; i < kBlockSize; ++i) {
                if (!known.byte(i)) bytes.push_back(i);
            }
            unknown_bytes[std::to_string(block)] = std::move(bytes);
        }
    }
    root["blocks"] = std::move(blocks);
    Json sectors = Json::object();
    for (int sector = 0; sector < kSectorCount; ++sector) {
        const SectorKeys& keys = image.keys[sector];
        const Block& trailer = image.blocks[trailer_of(sector)];
        Json entry;
        entry["KeyA"] = keys.key_a ? Json(to_hex(*keys.key_a)) : Json(nullptr);
        entry["KeyB"] = keys.key_b ? Json(to_hex(*keys.key_b)) : Json(nullptr);
        if (image.known[trailer_of(sector)].covers(kAccessBitsBytes)) {
            entry["AccessConditions"] = trailer_access_bits_text(trailer);
            entry["AccessConditionsText"] = access_conditions_text(trailer);
        } else {
            entry["AccessConditions"] = nullptr;
        }
        sectors[std::to_string(sector)] = std::move(entry);
    }
    root["SectorKeys"] = std::move(sectors);
    root["UnknownBlocks"] = std::move(unknown);
    root["UnknownBytes"] = std::move(unknown_bytes);
    return root.dump(2) + "\n";
}

}  // namespace tovi::cli
