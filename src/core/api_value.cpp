// The value purse and the trailer updates through a reader handle, each one whole call.
#include "core/api_rules.h"
#include "core/trailer_update.h"
#include "core/value_ops.h"

using tovi::core::as_byte;
using tovi::core::HexOf;
using tovi::core::in_range;
using tovi::core::Reader;
using tovi::core::run_locked;

namespace {

constexpr int kKeyBytes = 6;
constexpr int kAccessBytes = 4;
constexpr int kLastBlock = 63;

// The value layout decides which blocks may hold a value; an int beyond a byte never may.
bool block_int(int block) {
    // Checked on the int before as_byte narrows it, because 260 would otherwise reach the card as
    // block 4.
    return in_range(block, 0, kLastBlock);
}

// Runs the whole card sequence under one hold of the reader's lock. run_locked passes back only an
// int, so the step number leaves the lambda through the outcome captured by reference.
tovi::core::TrailerOutcome rewrite(tovi_reader* reader, int mode, int sector, const char* key,
                                   tovi::core::TrailerChange change, const char* first,
                                   const char* second) {
    tovi::core::TrailerOutcome outcome;
    // The lambda fills outcome and returns its result, so this assignment stores the same number
    // again and leaves the step alone. With a null reader the lambda would not run and the step
    // would stay 0.
    outcome.result = run_locked(reader, [&](Reader& r) {
        outcome = tovi::core::rewrite_trailer(r, as_byte(mode), as_byte(sector), key, change, first,
                                              second);
        return outcome.result;
    });
    return outcome;
}

int finish(const tovi::core::TrailerOutcome& outcome, int* step) {
    // The step pointer is optional. After a full success it receives 0, so a caller's old step
    // number does not linger.
    if (step != nullptr) *step = outcome.step;
    return outcome.result;
}

// The step a refused argument counts as: the key load, which the sector belongs to.
int refused(int result, int* step) {
    // Sector 16 gives TOVI_E_RANGE with step TOVI_STEP_LOAD_KEY, while a null key gives
    // TOVI_E_ARGUMENT with step 0.
    if (step != nullptr) *step = result == TOVI_E_RANGE ? TOVI_STEP_LOAD_KEY : 0;
    return result;
}

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_reader_init_value(tovi_reader* reader, int block,
                                                         unsigned int value) {
    if (reader == nullptr) return TOVI_E_ARGUMENT;
    // Block 0 and the trailers pass this test and are refused further down by holds_value, with
    // the same result and nothing sent.
    if (!block_int(block)) return TOVI_E_RANGE;
    return run_locked(reader,
                      [&](Reader& r) { return tovi::core::init_value(r, as_byte(block), value); });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_read_value(tovi_reader* reader, int block,
                                                         unsigned int* value) {
    if (reader == nullptr || value == nullptr) return TOVI_E_ARGUMENT;
    if (!block_int(block)) return TOVI_E_RANGE;
    return run_locked(reader, [&](Reader& r) {
        // The caller's variable is written only after TOVI_OK, so it keeps its old number when the
        // read or the value check fails.
        std::uint32_t stored = 0;
        const int result = tovi::core::read_value(r, as_byte(block), stored);
        if (result == TOVI_OK) *value = stored;
        return result;
    });
}

// The read, the sum and the write share one hold of the lock, so no other locked call on this
// reader can come between them. The block's sector must already be authenticated, since nothing
// here selects a card.
extern "C" TOVI_API int TOVI_CALL tovi_reader_add_value(tovi_reader* reader, int block,
                                                        unsigned int amount) {
    if (reader == nullptr) return TOVI_E_ARGUMENT;
    if (!block_int(block)) return TOVI_E_RANGE;
    return run_locked(reader,
                      [&](Reader& r) { return tovi::core::add_value(r, as_byte(block), amount); });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_decrease_value(tovi_reader* reader, int block,
                                                             unsigned int amount) {
    if (reader == nullptr) return TOVI_E_ARGUMENT;
    if (!block_int(block)) return TOVI_E_RANGE;
    return run_locked(
        reader, [&](Reader& r) { return tovi::core::decrease_value(r, as_byte(block), amount); });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_change_keys(tovi_reader* reader, int mode, int sector,
                                                          const unsigned char* key,
                                                          const unsigned char* key_a,
                                                          const unsigned char* key_b, int* step) {
    // HexOf reads six bytes from each key, so none may be null; only step may be left out.
    if (reader == nullptr || key == nullptr || key_a == nullptr || key_b == nullptr)
        return refused(TOVI_E_ARGUMENT, step);
    if (!tovi::core::is_byte(mode) || !in_range(sector, 0, 15)) return refused(TOVI_E_RANGE, step);
    // Both new keys are written together: to change just one, the caller passes the other's
    // current bytes again.
    const HexOf<kKeyBytes> current(key), new_a(key_a), new_b(key_b);
    return finish(rewrite(reader, mode, sector, current.text, tovi::core::TrailerChange::keys,
                          new_a.text, new_b.text),
                  step);
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_change_access(tovi_reader* reader, int mode,
                                                            int sector, const unsigned char* key,
                                                            const unsigned char* access,
                                                            int* step) {
    if (reader == nullptr || key == nullptr || access == nullptr)
        return refused(TOVI_E_ARGUMENT, step);
    if (!tovi::core::is_byte(mode) || !in_range(sector, 0, 15)) return refused(TOVI_E_RANGE, step);
    const HexOf<kKeyBytes> current(key);
    // Four bytes become the eight characters between the two keys in the trailer. The second text
    // can be null below because the access_bits branch reads only the first.
    const HexOf<kAccessBytes> bits(access);
    return finish(rewrite(reader, mode, sector, current.text,
                          tovi::core::TrailerChange::access_bits, bits.text, nullptr),
                  step);
}
