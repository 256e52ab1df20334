// One-call rewrite of a sector trailer: the whole card road, a read of the trailer, some of
// its characters replaced, and the write. The result is the number of the step that failed.
#include <cstring>

#include "tovi.h"

namespace {

constexpr int kSerialText = 8;
constexpr int kTrailerText = 32;
constexpr int kRequestIdle = 0x26;  // REQA: cards in the idle state

// Positions of the three parts of the trailer as hex text.
constexpr int kKeyA = 0, kKeyWidth = 12;
constexpr int kAccessAt = 12, kAccessWidth = 8;
constexpr int kKeyB = 20;

// Copies at most `width` characters; a text that ends sooner leaves its NUL in the trailer,
// so the write sends only up to there. Nothing past the terminator is read.
void put(char* trailer, int at, const char* text, int width) {
    for (int i = 0; i < width; ++i) {
        trailer[at + i] = text[i];
        if (text[i] == '\0') return;
    }
}

enum class Change { kKeys, kAccessBits };

int rewrite_trailer(int mode, int sector, const char* key, Change change, const char* first,
                    const char* second) {
    char serial[kSerialText + 1] = {};
    char trailer[kTrailerText + 1] = {};
    const int block = (sector & 0xFF) * 4 + 3;

    if (tovi_load_key(mode, sector, key) != TOVI_OK) return TOVI_STEP_LOAD_KEY;
    if (tovi_request_2(kRequestIdle) != TOVI_OK) return TOVI_STEP_REQUEST;
    if (tovi_anticoll(0, serial) != TOVI_OK) return TOVI_STEP_ANTICOLL;
    if (tovi_select(serial) != TOVI_OK) return TOVI_STEP_SELECT;
    if (tovi_authentication(mode, serial, sector) != TOVI_OK) return TOVI_STEP_AUTH;
    if (tovi_read(block, trailer) != TOVI_OK) return TOVI_STEP_READ;
    // Writing back a shortened trailer could leave the sector's access bits unreadable to the
    // card and block the sector for good, so a short read counts as a failed read.
    if (std::strlen(trailer) < kTrailerText) return TOVI_STEP_READ;

    if (change == Change::kKeys) {
        put(trailer, kKeyA, first, kKeyWidth);
        put(trailer, kKeyB, second, kKeyWidth);
    } else {
        put(trailer, kAccessAt, first, kAccessWidth);
    }
    if (tovi_write(block, trailer) != TOVI_OK) return TOVI_STEP_WRITE;
    return TOVI_OK;
}

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_changecardkey(int mode, int sector, const char* key,
                                                     const char* keyA, const char* keyB) {
    return rewrite_trailer(mode, sector, key, Change::kKeys, keyA, keyB);
}

extern "C" TOVI_API int TOVI_CALL tovi_ChangeCardControl(int mode, int sector, const char* key,
                                                         const char* control) {
    // Keys go back as read; a card reads key A (and an unreadable key B) as zeros.
    return rewrite_trailer(mode, sector, key, Change::kAccessBits, control, nullptr);
}
