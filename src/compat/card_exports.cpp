// The classic card road, block and EEPROM exports over the default reader, card data as hex.
#include "compat/classic_delivery.h"
#include "core/commands.h"

using tovi::compat::classic_result;
using tovi::compat::deliver_classic;
using tovi::compat::low_byte;
using tovi::compat::run_on_default;
using tovi::core::KeyStore;
using tovi::core::Reader;
using tovi::link::Reply;

extern "C" {

// Only the status comes back: the reply's data is read into a local and dropped. A mode above 255
// is cut rather than refused, so 0x152 goes out as 0x52.
TOVI_API int TOVI_CALL tovi_request_2(int mode) {
    return run_on_default([&](Reader& r) {
        Reply reply;
        return classic_result(tovi::core::request_twice(r, low_byte(mode), reply));
    });
}

TOVI_API int TOVI_CALL tovi_anticoll(int mode, char* serial) {
    return run_on_default([&](Reader& r) {
        Reply reply;
        const int result = tovi::core::anticoll(r, low_byte(mode), reply);
        // deliver_classic needs the raw result, because it tells a reply from a failure by the
        // sign. After classic_result the failures are positive too and would pass for statuses.
        return deliver_classic(result, reply, false, serial, tovi::compat::kSerialRoom);
    });
}

TOVI_API int TOVI_CALL tovi_select(const char* serial) {
    return run_on_default([&](Reader& r) {
        Reply reply;
        return classic_result(tovi::core::select_card(r, serial, reply));
    });
}

// The sector is masked, not range-checked as in tovi_reader_load_key: 256 reaches the core as
// sector 0.
TOVI_API int TOVI_CALL tovi_load_key(int mode, int sector, const char* key) {
    return run_on_default([&](Reader& r) {
        return classic_result(
            tovi::core::load_key(r, KeyStore::ram, low_byte(mode), low_byte(sector), key));
    });
}

TOVI_API int TOVI_CALL tovi_load_keyE2(int mode, int sector, const char* key) {
    return run_on_default([&](Reader& r) {
        return classic_result(
            tovi::core::load_key(r, KeyStore::eeprom, low_byte(mode), low_byte(sector), key));
    });
}

// Names the ram store, the one tovi_load_key uses; a key loaded through tovi_load_keyE2 belongs to
// tovi_authenticationE2 instead.
TOVI_API int TOVI_CALL tovi_authentication(int mode, const char* serial, int sector) {
    return run_on_default([&](Reader& r) {
        return classic_result(
            tovi::core::authenticate(r, KeyStore::ram, low_byte(mode), serial, low_byte(sector)));
    });
}

TOVI_API int TOVI_CALL tovi_authenticationE2(int mode, const char* serial, int sector) {
    return run_on_default([&](Reader& r) {
        return classic_result(tovi::core::authenticate(r, KeyStore::eeprom, low_byte(mode), serial,
                                                       low_byte(sector)));
    });
}

TOVI_API int TOVI_CALL tovi_read(int block, char* data) {
    return run_on_default([&](Reader& r) {
        Reply reply;
        const int result = tovi::core::read_block(r, low_byte(block), reply);
        return deliver_classic(result, reply, false, data, tovi::compat::kBlockRoom);
    });
}

TOVI_API int TOVI_CALL tovi_write(int block, const char* data) {
    return run_on_default([&](Reader& r) {
        return classic_result(tovi::core::write_block(r, low_byte(block), data));
    });
}

// The delivery limit is the fixed 30-byte room, not count, so the buffer needs 61 characters even
// when fewer bytes are asked for.
TOVI_API int TOVI_CALL tovi_readE2(int address, int count, char* data) {
    return run_on_default([&](Reader& r) {
        Reply reply;
        const int result = tovi::core::read_eeprom(r, low_byte(address), low_byte(count), reply);
        return deliver_classic(result, reply, false, data, tovi::compat::kEepromRoom);
    });
}

// The count is in data bytes and stands apart from the hex text: five bytes are count 5 with ten
// digits. Only its low 8 bits are used, so 260 means 4.
TOVI_API int TOVI_CALL tovi_writeE2(int address, int count, const char* data) {
    return run_on_default([&](Reader& r) {
        return classic_result(
            tovi::core::write_eeprom(r, low_byte(address), low_byte(count), data));
    });
}

}  // extern "C"
