// What each key may do to a block, from the sector's access bytes: the card's rules asked
// through the library, so that no host keeps a table of its own.
#include "card/access_rights.h"
#include "tovi.h"

namespace {

using tovi::card::Keys;

// A right given to `keys` as key A's flag and key B's.
unsigned right(Keys keys, unsigned flag) {
    unsigned rights = 0;
    if (tovi::card::gives_a(keys)) rights |= flag;
    if (tovi::card::gives_b(keys)) rights |= flag << TOVI_RIGHTS_KEY_B_SHIFT;
    return rights;
}

unsigned data_block_rights(unsigned code) {
    const tovi::card::DataRights r = tovi::card::data_rights(code);
    return right(r.read, TOVI_RIGHT_READ) | right(r.write, TOVI_RIGHT_WRITE) |
           right(r.increment, TOVI_RIGHT_INCREMENT) | right(r.decrement, TOVI_RIGHT_DECREMENT);
}

unsigned trailer_block_rights(unsigned code) {
    const tovi::card::TrailerRights r = tovi::card::trailer_rights(code);
    return right(r.key_a_read, TOVI_RIGHT_KEY_A_READ) |
           right(r.key_a_write, TOVI_RIGHT_KEY_A_WRITE) | right(r.bits_read, TOVI_RIGHT_BITS_READ) |
           right(r.bits_write, TOVI_RIGHT_BITS_WRITE) | right(r.key_b_read, TOVI_RIGHT_KEY_B_READ) |
           right(r.key_b_write, TOVI_RIGHT_KEY_B_WRITE);
}

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_access_rights(const unsigned char* access,
                                                     int block_in_sector, unsigned* rights) {
    if (access == nullptr || rights == nullptr) return TOVI_E_ARGUMENT;
    if (block_in_sector < 0 || block_in_sector > 3) return TOVI_E_RANGE;
    std::uint8_t codes[4];
    if (!tovi::card::access_codes_of(access, codes)) return TOVI_E_ACCESS_BITS;
    const unsigned code = codes[block_in_sector];
    unsigned found = block_in_sector == 3 ? trailer_block_rights(code) : data_block_rights(code);
    if (tovi::card::key_b_readable(codes[3])) found |= TOVI_RIGHTS_KEY_B_READABLE;
    *rights = found;
    return TOVI_OK;
}
