// The keypad, the buzzer and the reset through a reader handle.
#include "core/api_rules.h"
#include "core/commands.h"
#include "core/delivery.h"

using tovi::core::Entry;
using tovi::core::Reader;
using tovi::core::run_locked;
using tovi::core::Sound;

namespace {

// Both password exports come here and differ only in the Entry sent. Nothing is kept between them,
// so comparing the two entries is left to the caller.
int take_entry(tovi_reader* reader, Entry entry, unsigned char* characters, int room, int* length) {
    // Null characters are accepted only with room 0. The length is cleared right after this check,
    // so it already holds 0 when the exchange begins.
    if (reader == nullptr || length == nullptr || room < 0 || (characters == nullptr && room > 0))
        return TOVI_E_ARGUMENT;
    *length = 0;
    // The lock is held for the whole exchange, so other calls on this reader wait until the entry
    // has arrived or failed.
    return run_locked(reader, [&](Reader& r) {
        tovi::link::Reply reply;
        const int result = tovi::core::take_entry(r, entry, reply);
        // The true asks for raw characters: a byte 0x31 is delivered as that one byte, not as the
        // two hex digits 31.
        return tovi::core::deliver_up_to(result, reply, true, characters, room, length);
    });
}

int play_sound(tovi_reader* reader, Sound sound) {
    return run_locked(reader, [&](Reader& r) { return tovi::core::play_sound(r, sound); });
}

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_reader_reset(tovi_reader* reader) {
    return run_locked(reader, [](Reader& r) { return tovi::core::reset_reader(r); });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_buzzer(tovi_reader* reader, int param) {
    if (reader == nullptr) return TOVI_E_ARGUMENT;
    // Refuses 256, which the classic Buzzer would cut to 0.
    if (!tovi::core::is_byte(param)) return TOVI_E_RANGE;
    return run_locked(
        reader, [&](Reader& r) { return tovi::core::sound_buzzer(r, tovi::core::as_byte(param)); });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_input_password(tovi_reader* reader,
                                                             unsigned char* entry, int room,
                                                             int* length) {
    return take_entry(reader, Entry::first, entry, room, length);
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_reinput_password(tovi_reader* reader,
                                                               unsigned char* entry, int room,
                                                               int* length) {
    return take_entry(reader, Entry::again, entry, room, length);
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_sound_password_ok(tovi_reader* reader) {
    return play_sound(reader, Sound::accepted);
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_sound_password_err(tovi_reader* reader) {
    return play_sound(reader, Sound::refused);
}
