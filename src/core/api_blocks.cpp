// Blocks and the reader's EEPROM through a reader handle, as bytes.
#include "core/api_rules.h"
#include "core/commands.h"
#include "core/delivery.h"

using tovi::core::as_byte;
using tovi::core::HexOf;
using tovi::core::in_range;
using tovi::core::is_byte;
using tovi::core::Reader;
using tovi::core::run_locked;

namespace {

constexpr int kBlockBytes = 16;
// As hex this is 52 digits. The constant sets both the limit on count and the text buffer's size
// in tovi_reader_write_eeprom, so the two cannot drift apart.
constexpr int kMostEepromBytes = 26;

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_reader_read_block(tovi_reader* reader, int block,
                                                         unsigned char* data) {
    if (reader == nullptr || data == nullptr) return TOVI_E_ARGUMENT;
    // The lower bound is 1, so block 0 is refused here, while the classic tovi_read passes it on.
    if (!in_range(block, 1, tovi::core::kLastBlock)) return TOVI_E_RANGE;
    return run_locked(reader, [&](Reader& r) {
        tovi::link::Reply reply;
        const int result = tovi::core::read_block(r, as_byte(block), reply);
        return tovi::core::deliver_exactly(result, reply, data, kBlockBytes);
    });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_write_block(tovi_reader* reader, int block,
                                                          const unsigned char* data) {
    if (reader == nullptr || data == nullptr) return TOVI_E_ARGUMENT;
    if (!in_range(block, 1, tovi::core::kLastBlock)) return TOVI_E_RANGE;
    // The core takes card data as hex text: 16 bytes become 32 digits. The text is made before the
    // lock is taken and outlives the call that uses it.
    const HexOf<kBlockBytes> text(data);
    return run_locked(
        reader, [&](Reader& r) { return tovi::core::write_block(r, as_byte(block), text.text); });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_read_eeprom(tovi_reader* reader, int address,
                                                          int count, unsigned char* data, int room,
                                                          int* length) {
    // A null data is accepted only with room 0. The length is cleared before the range check, so a
    // range error also reports zero bytes.
    if (reader == nullptr || length == nullptr || room < 0 || (data == nullptr && room > 0))
        return TOVI_E_ARGUMENT;
    *length = 0;
    if (!is_byte(address) || !is_byte(count)) return TOVI_E_RANGE;
    return run_locked(reader, [&](Reader& r) {
        tovi::link::Reply reply;
        const int result = tovi::core::read_eeprom(r, as_byte(address), as_byte(count), reply);
        // Room, not count, is the limit given for the delivery; the two are not compared
        // beforehand.
        return tovi::core::deliver_up_to(result, reply, false, data, room, length);
    });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_write_eeprom(tovi_reader* reader, int address,
                                                           const unsigned char* data, int count) {
    if (reader == nullptr || count < 0 || (data == nullptr && count > 0)) return TOVI_E_ARGUMENT;
    // Must come before encode_hex: 26 bytes fill the 53 characters exactly with the NUL, and 27
    // would overrun them.
    if (!is_byte(address) || count > kMostEepromBytes) return TOVI_E_RANGE;
    char text[2 * kMostEepromBytes + 1];
    tovi::encode_hex(data, text, count);
    return run_locked(reader, [&](Reader& r) {
        return tovi::core::write_eeprom(r, as_byte(address), as_byte(count), text);
    });
}
