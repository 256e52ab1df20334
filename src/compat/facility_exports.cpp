// The classic keypad, buzzer and reset exports over the default reader.
#include "compat/classic_delivery.h"
#include "core/commands.h"

using tovi::compat::classic_result;
using tovi::compat::run_on_default;
using tovi::core::Entry;
using tovi::core::Reader;
using tovi::core::Sound;

namespace {

// The typed characters arrive as bytes and are delivered as they are, not as hex text.
int take_entry(Entry entry, char* password) {
    return run_on_default([&](Reader& r) {
        tovi::link::Reply reply;
        const int result = tovi::core::take_entry(r, entry, reply);
        return tovi::compat::deliver_classic(result, reply, true, password,
                                             tovi::compat::kKeypadRoom);
    });
}

int play_sound(Sound sound) {
    return run_on_default(
        [&](Reader& r) { return classic_result(tovi::core::play_sound(r, sound)); });
}

}  // namespace

extern "C" {

TOVI_API int TOVI_CALL tovi_InputPassword(char* password) {
    return take_entry(Entry::first, password);
}

TOVI_API int TOVI_CALL tovi_ReInputPassword(char* password) {
    return take_entry(Entry::again, password);
}

TOVI_API int TOVI_CALL tovi_SoundPasswordOK(void) {
    return play_sound(Sound::accepted);
}

TOVI_API int TOVI_CALL tovi_SoundPasswordERR(void) {
    return play_sound(Sound::refused);
}

TOVI_API int TOVI_CALL Buzzer(int param) {
    return run_on_default([&](Reader& r) {
        return classic_result(tovi::core::sound_buzzer(r, tovi::compat::low_byte(param)));
    });
}

TOVI_API int TOVI_CALL tovi_Reset(void) {
    return run_on_default([](Reader& r) { return classic_result(tovi::core::reset_reader(r)); });
}

}  // extern "C"
