// The card road through a reader handle: request, anticollision, select, key loads and
// authentications, with card data as bytes.
#include "core/api_rules.h"
#include "core/commands.h"
#include "core/delivery.h"

using tovi::core::as_byte;
using tovi::core::HexOf;
using tovi::core::in_range;
using tovi::core::is_byte;
using tovi::core::KeyStore;
using tovi::core::Reader;
using tovi::core::run_locked;

namespace {

constexpr int kSerialBytes = 4;
constexpr int kKeyBytes = 6;
constexpr int kAtqaBytes = 2;
constexpr int kSakBytes = 1;

// Shared by both key loads, which differ only in the store named. The arguments are settled before
// the lock is taken, so a bad one is reported without waiting for another thread's call.
int load_key(tovi_reader* reader, KeyStore store, int mode, int sector, const unsigned char* key) {
    if (reader == nullptr || key == nullptr) return TOVI_E_ARGUMENT;
    // Out-of-range numbers are refused, where the classic exports mask them: sector 256 is
    // TOVI_E_RANGE here and sector 0 in tovi_load_key.
    if (!is_byte(mode) || !in_range(sector, 0, tovi::core::kLastSector)) return TOVI_E_RANGE;
    // Needs six bytes from key, hence the null check above. It is a local of this function because
    // the lambda holds it by reference and must find it alive.
    const HexOf<kKeyBytes> text(key);
    return run_locked(reader, [&](Reader& r) {
        return tovi::core::load_key(r, store, as_byte(mode), as_byte(sector), text.text);
    });
}

// Serves both authentications; the caller's serial is four bytes here and becomes eight hex digits
// for the core.
int authenticate(tovi_reader* reader, KeyStore store, int mode, const unsigned char* serial,
                 int sector) {
    if (reader == nullptr || serial == nullptr) return TOVI_E_ARGUMENT;
    if (!is_byte(mode) || !in_range(sector, 0, tovi::core::kLastSector)) return TOVI_E_RANGE;
    const HexOf<kSerialBytes> text(serial);
    return run_locked(reader, [&](Reader& r) {
        return tovi::core::authenticate(r, store, as_byte(mode), text.text, as_byte(sector));
    });
}

}  // namespace

// The atqa pointer may be null for a caller who wants only the status, so it is left out of the
// argument check.
extern "C" TOVI_API int TOVI_CALL tovi_reader_request(tovi_reader* reader, int mode,
                                                      unsigned char* atqa) {
    if (reader == nullptr) return TOVI_E_ARGUMENT;
    if (!is_byte(mode)) return TOVI_E_RANGE;
    return run_locked(reader, [&](Reader& r) {
        tovi::link::Reply reply;
        const int result = tovi::core::request_twice(r, as_byte(mode), reply);
        // The data is handed over while the lock is still held, from a Reply local to this call,
        // so threads never share one.
        return tovi::core::deliver_if_wanted(result, reply, atqa, kAtqaBytes);
    });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_anticoll(tovi_reader* reader, int mode,
                                                       unsigned char* serial) {
    // Unlike atqa and sak, the serial is not optional: a null one is refused before anything is
    // sent.
    if (reader == nullptr || serial == nullptr) return TOVI_E_ARGUMENT;
    if (!is_byte(mode)) return TOVI_E_RANGE;
    return run_locked(reader, [&](Reader& r) {
        tovi::link::Reply reply;
        const int result = tovi::core::anticoll(r, as_byte(mode), reply);
        return tovi::core::deliver_exactly(result, reply, serial, kSerialBytes);
    });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_select(tovi_reader* reader,
                                                     const unsigned char* serial,
                                                     unsigned char* sak) {
    // The sak is not checked because it is optional. No argument is an int, so there is no range
    // to refuse.
    if (reader == nullptr || serial == nullptr) return TOVI_E_ARGUMENT;
    const HexOf<kSerialBytes> text(serial);
    return run_locked(reader, [&](Reader& r) {
        tovi::link::Reply reply;
        const int result = tovi::core::select_card(r, text.text, reply);
        return tovi::core::deliver_if_wanted(result, reply, sak, kSakBytes);
    });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_load_key(tovi_reader* reader, int mode, int sector,
                                                       const unsigned char* key) {
    return load_key(reader, KeyStore::ram, mode, sector, key);
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_load_key_eeprom(tovi_reader* reader, int mode,
                                                              int sector,
                                                              const unsigned char* key) {
    return load_key(reader, KeyStore::eeprom, mode, sector, key);
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_authenticate(tovi_reader* reader, int mode,
                                                           const unsigned char* serial,
                                                           int sector) {
    return authenticate(reader, KeyStore::ram, mode, serial, sector);
}

// Uses the key store that tovi_reader_load_key_eeprom names; a key loaded with
// tovi_reader_load_key belongs to tovi_reader_authenticate.
extern "C" TOVI_API int TOVI_CALL tovi_reader_authenticate_eeprom(tovi_reader* reader, int mode,
                                                                  const unsigned char* serial,
                                                                  int sector) {
    return authenticate(reader, KeyStore::eeprom, mode, serial, sector);
}
