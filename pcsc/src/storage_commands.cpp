/*
 * Answers one command APDU at a time with data and a status word. execute screens length and
 * class, parses the bytes and hands them to one handler per instruction; both authentication forms
 * end in the same handler. Loaded keys stay in this object's slots from one call to the next,
 * while the card object keeps track of which sector is authenticated. A host therefore loads a
 * key, authenticates a sector with it, then reads or writes blocks there. Handlers check the
 * command before they authenticate, read or write, and a link failure yields no status word at
 * all.
 */
#include "storage_commands.h"

#include <algorithm>

#include "card/geometry.h"
#include "status_words.h"

namespace tovi::pcsc {
namespace {

using card::is_trailer;
using card::sector_of;

constexpr int kBlocks = card::kBlockCount;
constexpr std::uint8_t kClass = 0xFF;
constexpr std::uint8_t kGetData = 0xCA, kLoadKeys = 0x82, kGeneralAuthenticate = 0x86,
                       kAuthenticateObsolete = 0x88, kReadBinary = 0xB0, kUpdateBinary = 0xD6;
constexpr std::uint8_t kKeyTypeA = 0x60, kKeyTypeB = 0x61;
constexpr std::uint8_t kVolatilePlainKey = 0x00;  // the only key structure of LOAD KEYS taken

Response status(std::uint16_t word) {
    // High byte first: 0x6A82 goes out as 6A 82.
    return {{static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)}, false};
}

template <std::size_t N>
Response data_and(const std::array<std::uint8_t, N>& data, std::uint16_t word) {
    Response response = status(word);
    response.bytes.insert(response.bytes.begin(), data.begin(), data.end());
    return response;
}

Response link_failure() {
    return {{}, true};
}

int block_of(const Apdu& apdu) {
    // P1 is the high byte: 01 00 gives 256, which the range checks refuse instead of taking it for
    // block 0.
    return apdu.p1 << 8 | apdu.p2;
}

}  // namespace

Response StorageCommands::execute(StorageCard& card, const std::uint8_t* bytes, std::size_t size) {
    // Four bytes, CLA INS P1 P2, must be there before any of them is indexed.
    if (bytes == nullptr || size < 4) return status(sw::wrong_length);
    if (bytes[0] != kClass) return status(sw::unknown_cla);
    // FF 88 00 block type number: its key type stands where Lc would, so it has no Lc to parse.
    if (bytes[1] == kAuthenticateObsolete) {
        if (size != 6) return status(sw::wrong_length);
        return authenticate(card, bytes[2] << 8 | bytes[3], bytes[4], bytes[5]);
    }
    const auto apdu = parse_apdu(bytes, size);
    if (!apdu) return status(sw::wrong_length);
    switch (apdu->ins) {
        case kGetData:
            return get_data(card, *apdu);
        case kLoadKeys:
            return load_keys(*apdu);
        case kGeneralAuthenticate: {
            if (apdu->p1 != 0 || apdu->p2 != 0) return status(sw::wrong_p1p2);
            const auto& object = apdu->data;
            if (object.size() != 5) return status(sw::wrong_length);
            if (object[0] != 0x01) return status(sw::not_supported);  // version 1 only
            // Version, block high, block low, key type, key number: 01 00 04 60 00 asks for block
            // 4 with key A from slot 0.
            return authenticate(card, object[1] << 8 | object[2], object[3], object[4]);
        }
        case kReadBinary:
            return read_binary(card, *apdu);
        case kUpdateBinary:
            return update_binary(card, *apdu);
        default:
            return status(sw::unknown_ins);
    }
}

Response StorageCommands::get_data(StorageCard& card, const Apdu& apdu) const {
    if (apdu.has_lc) return status(sw::wrong_length);
    // P1 01 asks for the historical bytes of an ATS; a MIFARE Classic card has no ATS.
    if (apdu.p1 != 0 || apdu.p2 != 0) return status(sw::not_supported);
    const Uid uid = card.uid();
    // No Le counts as 256, which means all there is: it gets four bytes and 9000. Le 4 does too,
    // Le 10 gets the same four bytes with 6282, and Le 2 gets 6C04 with no data.
    const int wanted = apdu.le.value_or(256);
    if (wanted < static_cast<int>(uid.size())) return status(sw::wrong_le_uid);
    const bool fewer = wanted != 256 && wanted > static_cast<int>(uid.size());
    return data_and(uid, fewer ? sw::end_of_data : sw::ok);
}

Response StorageCommands::load_keys(const Apdu& apdu) {
    if (!apdu.has_lc || apdu.data.size() != Key().size()) return status(sw::wrong_length);
    // Card keys in plain text into volatile memory; the reader's own key stores stay its own.
    if (apdu.p1 != kVolatilePlainKey) return status(sw::not_allowed);
    if (apdu.p2 >= kKeySlots) return status(sw::key_number_invalid);
    Key key;
    std::copy(apdu.data.begin(), apdu.data.end(), key.begin());
    slots_[apdu.p2] = key;
    return status(sw::ok);
}

Response StorageCommands::authenticate(StorageCard& card, int block, int key_type,
                                       int key_number) const {
    if (block >= kBlocks) return status(sw::block_not_found);
    if (key_type != kKeyTypeA && key_type != kKeyTypeB) return status(sw::not_allowed);
    // The range test comes first because it guards the index; a slot never loaded, or emptied by
    // forget_keys, gets the same answer.
    if (key_number >= kKeySlots || !slots_[static_cast<std::size_t>(key_number)]) {
        return status(sw::key_number_invalid);
    }
    const KeyType type = key_type == kKeyTypeA ? KeyType::a : KeyType::b;
    // Authentication is by sector, so any block of it will do: blocks 4 to 7 all lead to sector 1.
    switch (
        card.authenticate(sector_of(block), type, *slots_[static_cast<std::size_t>(key_number)])) {
        case CardOutcome::ok:
            return status(sw::ok);
        case CardOutcome::refused:
            return status(sw::auth_failed);
        case CardOutcome::link_failed:
            break;
    }
    return link_failure();
}

Response StorageCommands::read_binary(StorageCard& card, const Apdu& apdu) const {
    if (apdu.has_lc) return status(sw::wrong_length);
    const int block = block_of(apdu);
    if (block >= kBlocks) return status(sw::block_not_found);
    // A block comes whole: no Le, 16 and 256 are all taken, and 8 gets 6C10. This stands before
    // the block 0 test, so block 0 with Le 8 gets 6C10 too.
    if (apdu.le && *apdu.le != 16 && *apdu.le != 256) return status(sw::wrong_le_block);
    // The library reads blocks 1 to 63: block 0, the manufacturer block, is left alone.
    if (block == 0) return status(sw::not_allowed);
    if (!card.authenticated(sector_of(block))) return status(sw::security_not_satisfied);
    Block data{};
    switch (card.read_block(block, data)) {
        case CardOutcome::ok:
            return data_and(data, sw::ok);
        case CardOutcome::refused:
            return status(sw::security_not_satisfied);
        case CardOutcome::link_failed:
            break;
    }
    return link_failure();
}

Response StorageCommands::update_binary(StorageCard& card, const Apdu& apdu) const {
    if (!apdu.has_lc || apdu.data.size() != Block().size()) return status(sw::wrong_length);
    const int block = block_of(apdu);
    if (block >= kBlocks) return status(sw::block_not_found);
    if (block == 0) return status(sw::not_allowed);
    // Access bits whose copies disagree block the sector for good: such a trailer is not sent.
    if (is_trailer(block) && !access_bits_consistent_(apdu.data.data() + card::kAccessBitsOffset)) {
        return status(sw::not_allowed);
    }
    // Tested after the trailer's access bits, so a trailer with inconsistent bits gets 6986 even
    // when its sector is not authenticated.
    if (!card.authenticated(sector_of(block))) return status(sw::security_not_satisfied);
    // No initial value is needed: the length check above ensures that the copy fills all 16 bytes.
    Block data;
    std::copy(apdu.data.begin(), apdu.data.end(), data.begin());
    switch (card.write_block(block, data)) {
        case CardOutcome::ok:
            return status(sw::ok);
        case CardOutcome::refused:
            return status(sw::security_not_satisfied);
        case CardOutcome::link_failed:
            break;
    }
    return link_failure();
}

}  // namespace tovi::pcsc
