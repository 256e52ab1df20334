// The classic value and trailer exports over the default reader.
#include "compat/classic_delivery.h"
#include "core/trailer_update.h"
#include "core/value_ops.h"

using tovi::compat::classic_result;
using tovi::compat::low_byte;
using tovi::compat::run_on_default;
using tovi::core::Reader;

namespace {

// The step that failed stands in place of its own result.
int rewrite(int mode, int sector, const char* key, tovi::core::TrailerChange change,
            const char* first, const char* second) {
    // The meaning of first and second follows change: the new keys A and B for keys, or the access
    // bits and null for access_bits.
    return run_on_default([&](Reader& r) {
        const auto outcome = tovi::core::rewrite_trailer(r, low_byte(mode), low_byte(sector), key,
                                                         change, first, second);
        // The step is returned without classic_result, since it tells where the rewrite stopped
        // and is not a result code. Callers must not read it as a reader status.
        return outcome.result == TOVI_OK ? TOVI_OK : outcome.step;
    });
}

}  // namespace

extern "C" {

// Only the block is cut to a byte; the value goes through whole. Block 257 therefore means block
// 1.
TOVI_API int TOVI_CALL tovi_initValue(int block, unsigned int value) {
    return run_on_default([&](Reader& r) {
        return classic_result(tovi::core::init_value(r, low_byte(block), value));
    });
}

TOVI_API int TOVI_CALL tovi_readValue(int block, unsigned int* value) {
    return run_on_default([&](Reader& r) {
        std::uint32_t stored = 0;
        const int result = tovi::core::read_value(r, low_byte(block), stored);
        // Written only on full success, so a reader status or a library failure leaves the
        // caller's variable as it was.
        if (result == TOVI_OK) *value = stored;
        return classic_result(result);
    });
}

// The caller gets only a result; seeing the new stored value takes a tovi_readValue.
TOVI_API int TOVI_CALL tovi_addValue(int block, unsigned int amount) {
    return run_on_default([&](Reader& r) {
        return classic_result(tovi::core::add_value(r, low_byte(block), amount));
    });
}

TOVI_API int TOVI_CALL tovi_decreaseValue(int block, unsigned int amount) {
    return run_on_default([&](Reader& r) {
        return classic_result(tovi::core::decrease_value(r, low_byte(block), amount));
    });
}

TOVI_API int TOVI_CALL tovi_changecardkey(int mode, int sector, const char* key, const char* keyA,
                                          const char* keyB) {
    return rewrite(mode, sector, key, tovi::core::TrailerChange::keys, keyA, keyB);
}

TOVI_API int TOVI_CALL tovi_ChangeCardControl(int mode, int sector, const char* key,
                                              const char* control) {
    // Keys go back as read; a card reads key A (and an unreadable key B) as zeros.
    return rewrite(mode, sector, key, tovi::core::TrailerChange::access_bits, control, nullptr);
}

}  // extern "C"
