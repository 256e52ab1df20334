#include "trailer_readback.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "access_bits.h"
#include "failure.h"
#include "tovi.h"

namespace tovi::cli {
namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return text;
}

Key key_at(const Block& block, int offset) {
    Key key{};
    std::copy_n(block.begin() + offset, key.size(), key.begin());
    return key;
}

}  // namespace

bool may(Keys who, KeyType type) {
    return who == Keys::a_or_b || (type == KeyType::a ? who == Keys::a : who == Keys::b);
}

std::string parts_not_writable(std::uint8_t trailer_code, KeyType type, TrailerParts wanted) {
    const TrailerRights rights = trailer_rights(trailer_code);
    std::vector<std::string> parts;
    if (wanted.key_a && !may(rights.key_a_write, type)) parts.push_back("key A");
    if (wanted.bits && !may(rights.bits_write, type)) parts.push_back("access bits");
    if (wanted.key_b && !may(rights.key_b_write, type)) parts.push_back("key B");
    return joined(parts);
}

void refuse_unwritable(const Block& trailer, KeyType type, TrailerParts wanted,
                       const std::string& step) {
    const auto codes = trailer_access_codes(trailer);
    const std::string refused = parts_not_writable(codes ? (*codes)[3] : 0b111, type, wanted);
    if (refused.empty()) return;
    throw Refused(step, 0x05,
                  std::string("the sector does not let key ") + key_name(type) + " write its " +
                      refused + "; nothing written");
}

bool access_bits_kept(CardSession& session, int trailer, const Block& wanted) {
    Block now{};
    if (session.try_read(trailer, now) != TOVI_OK) return false;
    return !std::equal(now.begin() + card::kAccessBitsOffset, now.begin() + card::kKeyBOffset,
                       wanted.begin() + card::kAccessBitsOffset);
}

ReadBack read_back_trailer(const ReaderLink& reader, int sector, const Block& wanted) {
    const int trailer = trailer_of(sector);
    CardSession session(reader);
    if (session.try_authenticate(sector, KeyType::a, key_at(wanted, 0)) != TOVI_OK) {
        // Without the new key A nothing opens the sector to read it with.
        return {"key A", "access bits and key B"};
    }
    std::vector<std::string> kept;
    if (access_bits_kept(session, trailer, wanted)) kept.push_back("access bits");
    Block now{};
    const int read = session.try_read(trailer, now);
    const auto codes = trailer_access_codes(now);
    std::string unconfirmed;
    if (read != TOVI_OK || !codes) {
        unconfirmed = "key B";
    } else if (key_b_readable((*codes)[3])) {
        if (key_at(now, 10) != key_at(wanted, 10)) kept.push_back("key B");
    } else {
        // Key B reads as zeros here: it is a key, and only authenticating shows which one.
        if (session.try_authenticate(sector, KeyType::b, key_at(wanted, 10)) != TOVI_OK) {
            kept.push_back("key B");
        }
    }
    return {joined(kept), unconfirmed};
}

void confirm_trailer(const ReaderLink& reader, int sector, const Block& wanted,
                     const std::string& step) {
    const ReadBack back = read_back_trailer(reader, sector, wanted);
    if (back.kept.empty()) return;
    std::string why = "written in part: the card kept its " + back.kept;
    if (!back.unconfirmed.empty()) why += "; not confirmed: " + back.unconfirmed;
    throw Refused(step, 0x05, why);
}

}  // namespace tovi::cli
