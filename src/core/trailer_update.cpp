#include "core/trailer_update.h"

#include <cstring>

#include "core/commands.h"
#include "tovi.h"

namespace tovi::core {
namespace {

constexpr std::uint8_t kRequestIdle = 0x26;  // REQA: cards in the idle state
constexpr int kSerialRoom = 4;
constexpr int kTrailerRoom = 16;

// Positions of the three parts of the trailer as hex text.
constexpr int kKeyA = 0, kKeyWidth = 12;
constexpr int kAccessAt = 12, kAccessWidth = 8;
constexpr int kKeyB = 20;

// Copies at most `width` characters; nothing past the terminator is read.
void put(char* trailer, int at, const char* text, int width) {
    for (int i = 0; i < width; ++i) {
        trailer[at + i] = text[i];
        if (text[i] == '\0') return;
    }
}

}  // namespace

TrailerOutcome rewrite_trailer(Reader& reader, std::uint8_t mode, std::uint8_t sector,
                               const char* key, TrailerChange change, const char* first,
                               const char* second) {
    char serial[kSerialText + 1] = {};
    char trailer[kBlockText + 1] = {};
    const auto block = static_cast<std::uint8_t>(card::trailer_of(sector));
    const auto failed = [](int result, int step) { return TrailerOutcome{result, step}; };
    link::Reply reply;

    int result = load_key(reader, KeyStore::ram, mode, sector, key);
    if (result != TOVI_OK) return failed(result, TOVI_STEP_LOAD_KEY);
    result = request_twice(reader, kRequestIdle, reply);
    if (result != TOVI_OK) return failed(result, TOVI_STEP_REQUEST);
    result = anticoll(reader, 0, reply);
    if (result != TOVI_OK) return failed(result, TOVI_STEP_ANTICOLL);
    link::deliver_reply(reply, false, serial, kSerialRoom);
    result = select_card(reader, serial, reply);
    if (result != TOVI_OK) return failed(result, TOVI_STEP_SELECT);
    result = authenticate(reader, KeyStore::ram, mode, serial, sector);
    if (result != TOVI_OK) return failed(result, TOVI_STEP_AUTH);
    result = read_block(reader, block, reply);
    if (result != TOVI_OK) return failed(result, TOVI_STEP_READ);
    link::deliver_reply(reply, false, trailer, kTrailerRoom);
    // Writing back a shortened trailer could leave the sector's access bits unreadable to the
    // card and block the sector for good, so a short read counts as a failed read.
    if (std::strlen(trailer) < kBlockText) return failed(TOVI_E_SHORT_REPLY, TOVI_STEP_READ);

    if (change == TrailerChange::keys) {
        put(trailer, kKeyA, first, kKeyWidth);
        put(trailer, kKeyB, second, kKeyWidth);
    } else {
        put(trailer, kAccessAt, first, kAccessWidth);
    }
    result = write_block(reader, block, trailer);
    if (result != TOVI_OK) return failed(result, TOVI_STEP_WRITE);
    return {};
}

}  // namespace tovi::core
