// Bringing a card to the point where a sector's blocks can be read: request, anticollision,
// select, key load and sector authentication. Card state lives in the reader, not here.
#include "core/commands.h"
#include "core/exchange.h"
#include "core/field.h"

namespace tovi::core {
namespace {

int request_once(Reader& reader, std::uint8_t mode, link::Reply& reply) {
    const std::uint8_t head[] = {'A', 0x01, mode};
    return exchange(reader, {head, 3}, reply);
}

}  // namespace

int request_twice(Reader& reader, std::uint8_t mode, link::Reply& reply) {
    // A card that has just entered the field often misses the first request.
    const int first = request_once(reader, mode, reply);
    if (first == TOVI_OK) return TOVI_OK;
    return request_once(reader, mode, reply);
}

int anticoll(Reader& reader, std::uint8_t mode, link::Reply& reply) {
    const std::uint8_t head[] = {'B', 0x05, mode, 0x00, 0x00, 0x00, 0x00};
    return exchange(reader, {head, 7}, reply);
}

int select_card(Reader& reader, const char* serial, link::Reply& reply) {
    const std::uint8_t head[] = {'C', 0x04};
    const Field text(serial, kSerialText);
    return exchange(reader, {head, 2, text.c_str()}, reply);
}

int load_key(Reader& reader, KeyStore store, std::uint8_t mode, std::uint8_t sector,
             const char* key) {
    if (sector > kLastSector) return TOVI_E_RANGE;
    const std::uint8_t code = store == KeyStore::ram ? 'L' : 'R';
    const std::uint8_t head[] = {code, 0x08, mode, sector};
    const Field text(key, kKeyText);
    return exchange(reader, {head, 4, text.c_str()});
}

// The sector and its trailer block travel after the serial number text.
int authenticate(Reader& reader, KeyStore store, std::uint8_t mode, const char* serial,
                 std::uint8_t sector) {
    if (sector > kLastSector) return TOVI_E_RANGE;
    const std::uint8_t code = store == KeyStore::ram ? 'D' : 'S';
    const auto trailer = static_cast<std::uint8_t>(card::trailer_of(sector));
    const std::uint8_t head[] = {code, 0x07, mode, sector, trailer};
    const Field text(serial, kSerialText);
    return exchange(reader, {head, 3, text.c_str(), true});
}

}  // namespace tovi::core
