#include "card_wipe.h"

#include <algorithm>
#include <optional>

#include "access_bits.h"
#include "failure.h"
#include "key_candidates.h"
#include "trailer_readback.h"

namespace tovi::cli {
namespace {

class Wiper {
  public:
    Wiper(CardSession& session, const std::vector<Key>& keys) : session_(session), keys_(keys) {}
    SectorWipe sector(int sector);

  private:
    std::optional<Key> find_key(int sector, KeyType type, bool& blocked);
    void write_block(SectorWipe& result, int block, const Block& content, KeyType type,
                     const Key& key);

    CardSession& session_;
    const std::vector<Key>& keys_;
    std::vector<Key> found_;
};

std::optional<Key> Wiper::find_key(int sector, KeyType type, bool& blocked) {
    std::vector<Key> order = found_;
    for (const Key& key : keys_) add_unique(order, key);
    for (const Key& key : order) {
        const int code = session_.try_authenticate(sector, type, key);
        if (code == TOVI_OK) {
            found_.erase(std::remove(found_.begin(), found_.end(), key), found_.end());
            found_.insert(found_.begin(), key);  // the latest first, as the dump does
            return key;
        }
        if (code == kStatusSectorBlocked) {
            blocked = true;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void Wiper::write_block(SectorWipe& result, int block, const Block& content, KeyType type,
                        const Key& key) {
    int code = session_.try_authenticate(result.sector, type, key);
    if (code == TOVI_OK) code = session_.try_write(block, content);
    if (code == TOVI_OK) {
        result.wiped.push_back(block);
    } else {
        result.left.push_back({block, "write refused: " + session_.reader().text(code)});
    }
}

SectorWipe Wiper::sector(int sector) {
    SectorWipe result;
    result.sector = sector;
    bool blocked = false;
    const std::optional<Key> key_a = find_key(sector, KeyType::a, blocked);
    if (blocked) {
        result.skipped = "blocked (its access bits are inconsistent)";
        return result;
    }
    if (!key_a) {
        result.skipped = "key A not known";
        return result;
    }
    // The access bits, read with key A: they say which key may write what.
    const int trailer = trailer_of(sector);
    Block current{};
    int code = session_.try_authenticate(sector, KeyType::a, *key_a);
    if (code == TOVI_OK) code = session_.try_read(trailer, current);
    const auto codes = code == TOVI_OK ? trailer_access_codes(current) : std::nullopt;
    if (!codes) {
        result.skipped = "its trailer cannot be read with key A";
        return result;
    }
    std::optional<Key> key_b;
    if (key_b_readable((*codes)[3])) {
        key_b = Key{};
        std::copy_n(current.begin() + card::kKeyBOffset, card::kKeySize, key_b->begin());
    } else {
        key_b = find_key(sector, KeyType::b, blocked);
    }
    if (!key_b) {
        result.skipped = "key B not known";
        return result;
    }
    // A readable key B authenticates, but the card refuses every access after it: only key A acts.
    const bool b_usable = !key_b_readable((*codes)[3]);
    const auto key_for = [&](Keys who) -> std::optional<std::pair<KeyType, Key>> {
        if (may(who, KeyType::a)) return std::make_pair(KeyType::a, *key_a);
        if (b_usable && may(who, KeyType::b)) return std::make_pair(KeyType::b, *key_b);
        return std::nullopt;
    };
    for (int block = first_block(sector); block < trailer; ++block) {
        if (block == 0) continue;  // the manufacturer's block is never written
        const auto key = key_for(data_rights((*codes)[block_in_sector(block)]).write);
        if (!key) {
            result.left.push_back({block, "no known key may write it"});
            continue;
        }
        write_block(result, block, Block{}, key->first, key->second);
    }
    // The trailer last, and whole: a card takes the parts a key may write and keeps the rest.
    const TrailerRights rights = trailer_rights((*codes)[3]);
    const auto key = key_for(rights.key_a_write);
    if (!key || key != key_for(rights.bits_write) || key != key_for(rights.key_b_write)) {
        result.left.push_back({trailer, "no known key may write all of the trailer"});
        return result;
    }
    write_block(result, trailer, transport_trailer(), key->first, key->second);
    return result;
}

}  // namespace

Block transport_trailer() {
    Block trailer{};
    std::fill_n(trailer.begin(), card::kKeySize, 0xFF);
    const AccessBits bits = encode_access_bits({0, 0, 0, 1}, kTransportUserByte);
    std::copy(bits.begin(), bits.end(), trailer.begin() + card::kAccessBitsOffset);
    std::fill_n(trailer.begin() + card::kKeyBOffset, card::kKeySize, 0xFF);
    return trailer;
}

std::vector<SectorWipe> wipe_card(CardSession& session, const std::vector<Key>& keys,
                                  Progress& progress) {
    session.select();
    Wiper wiper(session, keys);
    std::vector<SectorWipe> results;
    for (int sector = 0; sector < kSectorCount; ++sector) {
        progress.update(sector, kSectorCount, "sector " + std::to_string(sector));
        results.push_back(wiper.sector(sector));
    }
    progress.update(kSectorCount, kSectorCount, "");
    return results;
}

}  // namespace tovi::cli
