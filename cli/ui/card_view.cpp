#include "card_view.h"

#include "access_bits.h"
#include "hex_text.h"
#include "value_block.h"

namespace tovi::cli::ui {
namespace {

// Under a trailer code that lets key A read key B, the card takes an authentication with key
// B and then refuses every access: what "key B" may do is what nobody may do.
const char* who(Keys keys, bool b_refused) {
    if (b_refused) keys = static_cast<Keys>(static_cast<std::uint8_t>(keys) & ~std::uint8_t(2));
    return keys_text(keys, KeysWording::spelled);
}

Json data_words(std::uint8_t code, bool b_refused) {
    const DataRights r = data_rights(code);
    const std::string read = who(r.read, b_refused), write = who(r.write, b_refused);
    const std::string increment = who(r.increment, b_refused);
    const std::string decrement = who(r.decrement, b_refused);
    return Json{{"code", access_code_bits(code)},
                {"read", read},
                {"write", write},
                {"increment", increment},
                {"decrement", decrement},
                {"words", "read " + read + "; write " + write + "; increment " + increment +
                              "; decrement " + decrement}};
}

// "by key A", or "by nobody" where nobody may.
std::string by(const std::string& who) {
    return who == keys_text(Keys::none, KeysWording::spelled) ? "by nobody" : "by " + who;
}

Json trailer_words(std::uint8_t code) {
    const TrailerRights r = trailer_rights(code);
    const bool b_refused = key_b_readable(code);
    const std::string key_a_write = who(r.key_a_write, b_refused);
    const std::string bits_read = who(r.bits_read, b_refused);
    const std::string bits_write = who(r.bits_write, b_refused);
    const std::string key_b_read = who(r.key_b_read, b_refused);
    const std::string key_b_write = who(r.key_b_write, b_refused);
    Json words{{"code", access_code_bits(code)},
               {"key_a_write", key_a_write},
               {"bits_read", bits_read},
               {"bits_write", bits_write},
               {"key_b_read", key_b_read},
               {"key_b_write", key_b_write},
               {"words", "key A written " + by(key_a_write) + "; access bits read " +
                             by(bits_read) + ", written " + by(bits_write) + "; key B read " +
                             by(key_b_read) + ", written " + by(key_b_write)},
               {"bits_writable", access_bits_writable(code)},
               {"frozen", trailer_frozen(code)},
               {"key_b_readable", b_refused}};
    if (b_refused) words["note"] = kKeyBReadableNote;
    // What no later write can undo, as acl's table says it.
    if (trailer_frozen(code)) {
        words["lasting"] =
            "Nothing in the trailer can ever be written again: not the keys, not "
            "the access bits.";
    } else if (!access_bits_writable(code)) {
        words["lasting"] = "The access bits can never be changed again.";
    }
    return words;
}

// Unknown bytes show as "??" in hex and "?" in ASCII.
std::string hex_of(const Block& block, KnownBytes known) {
    std::string text;
    for (int i = 0; i < kBlockSize; ++i) {
        text += known.byte(i) ? to_hex(&block[static_cast<std::size_t>(i)], 1) : "??";
    }
    return text;
}

std::string ascii_of(const Block& block, KnownBytes known) {
    std::string text;
    for (int i = 0; i < kBlockSize; ++i) {
        const std::uint8_t byte = block[static_cast<std::size_t>(i)];
        text += !known.byte(i) ? '?' : byte >= 0x20 && byte < 0x7F ? char(byte) : '.';
    }
    return text;
}

std::optional<AccessCodes> sector_codes(const CardImage& image, int sector) {
    const int trailer = trailer_of(sector);
    if (!image.known[trailer].covers(kAccessBitsBytes)) return std::nullopt;
    const Block& t = image.blocks[trailer];
    return trailer_access_codes(t);
}

Json key_text(const std::optional<Key>& key) {
    return key ? Json(to_hex(*key)) : Json(nullptr);
}

}  // namespace

Json access_code_table() {
    Json data = Json::array(), trailer = Json::array();
    Json data_b_refused = Json::array();
    for (std::uint8_t code = 0; code < 8; ++code) {
        data.push_back(data_words(code, false));
        Json refused = data_words(code, true);
        // Without key B several codes allow the same: the editor says which one a code equals.
        for (const Json& earlier : data_b_refused) {
            if (earlier["words"] == refused["words"]) {
                refused["same_as"] = earlier["code"];
                break;
            }
        }
        data_b_refused.push_back(refused);
        trailer.push_back(trailer_words(code));
    }
    // The data blocks' choices depend on the trailer's: with key B readable, key B does nothing.
    return Json{{"data", data}, {"data_key_b_readable", data_b_refused}, {"trailer", trailer}};
}

Json access_words(const AccessCodes& codes) {
    Json blocks = Json::array();
    const bool b_refused = key_b_readable(codes[3]);
    for (int i = 0; i < 3; ++i) blocks.push_back(data_words(codes[i], b_refused));
    blocks.push_back(trailer_words(codes[3]));
    return blocks;
}

Json card_view(const CardImage& image, const BlockNotes& notes) {
    Json blocks = Json::array();
    Json sectors = Json::array();
    for (int sector = 0; sector < kSectorCount; ++sector) {
        const auto codes = sector_codes(image, sector);
        const Block& trailer = image.blocks[trailer_of(sector)];
        Json entry{{"sector", sector},
                   {"key_a", key_text(image.keys[sector].key_a)},
                   {"key_b", key_text(image.keys[sector].key_b)}};
        if (image.known[trailer_of(sector)].covers(kAccessBitsBytes)) {
            entry["access_bits"] = trailer_access_bits_text(trailer);
            entry["consistent"] = codes.has_value();
            if (codes && key_b_readable((*codes)[3])) entry["key_b_note"] = kKeyBReadableNote;
        }
        sectors.push_back(entry);
        for (int i = 0; i < 4; ++i) {
            const int number = first_block(sector) + i;
            const Block& block = image.blocks[number];
            const KnownBytes known = image.known[number];
            Json view{{"block", number}, {"known", known.all()}, {"note", notes[number]}};
            view["hex"] = known.none() ? Json(nullptr) : Json(hex_of(block, known));
            view["ascii"] = known.none() ? Json(nullptr) : Json(ascii_of(block, known));
            std::string kind = number == 0 ? "manufacturer" : i == 3 ? "trailer" : "data";
            if (kind == "data" && known.all()) {
                if (const auto reading = recognise_value(block)) {
                    kind = "value";
                    Json value{{"layout", layout_name(reading->layout)}, {"value", reading->value}};
                    if (reading->other_value) value["other_value"] = *reading->other_value;
                    view["value"] = value;
                }
            }
            view["kind"] = kind;
            if (codes) {
                view["access"] = i == 3 ? trailer_words((*codes)[3])
                                        : data_words((*codes)[i], key_b_readable((*codes)[3]));
            }
            blocks.push_back(view);
        }
    }
    return Json{{"uid", image.uid ? Json(to_hex(*image.uid)) : Json(nullptr)},
                {"blocks", blocks},
                {"sectors", sectors}};
}

}  // namespace tovi::cli::ui
