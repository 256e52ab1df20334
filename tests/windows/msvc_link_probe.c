/* Calls every export through tovi.h as an MSVC-compiled host would (dllimport, __stdcall on
 * x86), so that linking it with lld-link against the archive's ToviDLL.lib shows that the
 * import library has every symbol MSVC's linker looks for. Built freestanding: no C library. */
#include "tovi.h"

/* Refers to the exports of the library in one function, so that the linker has to find each symbol
   named here, and returns before it calls them. The arguments only have to suit the prototypes:
   the buffers are not filled and the reader stays null. A new export needs a call here too, or the
   link says nothing about it. */
int probe_entry(void);

int probe_entry(void) {
    /* Stays 0 at run time, but being volatile it must be read each time. The compiler cannot
       assume the early return below and drop the calls after it, which would take their symbols
       out of the object file. */
    static volatile int never = 0;
    char text[923];
    unsigned char bytes[32];
    unsigned int value = 0;
    /* Collects the results, so that one expression can hold several calls and their values are
       used. */
    int sum = 0;
    int length = 0;
    tovi_reader* reader = 0;
    if (!never) return 0;
    sum += OpenComm("COM1", 9600) + CloseComm() + Read_Comm(text, 1, 0) + Write_Comm(text, 1, 0);
    BCDtoASC(bytes, text, 1);
    sum += ASCtoBCD("00", bytes, 2) + tovi_request_2(0x26) + tovi_anticoll(0, text);
    sum += tovi_select(text) + tovi_load_key(0, 0, text) + tovi_load_keyE2(0, 0, text);
    sum += tovi_authentication(0, text, 0) + tovi_authenticationE2(0, text, 0);
    sum += tovi_read(1, text) + tovi_write(1, text) + tovi_readE2(0, 1, text);
    sum += tovi_writeE2(0x31, 1, text) + tovi_Reset() + Buzzer(1) + tovi_InputPassword(text);
    sum += tovi_ReInputPassword(text) + tovi_SoundPasswordOK() + tovi_SoundPasswordERR();
    sum += tovi_initValue(1, 0) + tovi_readValue(1, &value) + tovi_addValue(1, 0);
    sum += tovi_decreaseValue(1, 0) + tovi_changecardkey(0, 0, text, text, text);
    sum += tovi_CheckControl(text, text) + tovi_ChangeCardControl(0, 0, text, text);
    /* tovi_strerror gives a pointer, which cannot be added to the sum; comparing it with 0 makes
       it 0 or 1. */
    sum += tovi_version() + (tovi_strerror(0) != 0) + tovi_reader_open("COM1", 9600, &reader);
    sum += tovi_reader_set_trace(reader, 0, 0) + tovi_reader_request(reader, 0x26, 0);
    sum += tovi_reader_anticoll(reader, 0, bytes) + tovi_reader_select(reader, bytes, 0);
    sum += tovi_reader_load_key(reader, 0, 0, bytes) +
           tovi_reader_load_key_eeprom(reader, 0, 0, bytes);
    sum += tovi_reader_authenticate(reader, 0, bytes, 0);
    sum += tovi_reader_authenticate_eeprom(reader, 0, bytes, 0);
    sum += tovi_reader_read_block(reader, 1, bytes) + tovi_reader_write_block(reader, 1, bytes);
    sum += tovi_reader_read_eeprom(reader, 0, 1, bytes, 32, &length);
    sum += tovi_reader_write_eeprom(reader, 0x31, bytes, 1) + tovi_reader_init_value(reader, 1, 0);
    sum += tovi_reader_read_value(reader, 1, &value) + tovi_reader_add_value(reader, 1, 0);
    sum += tovi_reader_decrease_value(reader, 1, 0);
    sum += tovi_reader_change_keys(reader, 0, 0, bytes, bytes, bytes, &length);
    sum += tovi_reader_change_access(reader, 0, 0, bytes, bytes, &length);
    sum += tovi_reader_reset(reader) + tovi_reader_buzzer(reader, 1);
    sum += tovi_reader_input_password(reader, bytes, 32, &length);
    sum += tovi_reader_reinput_password(reader, bytes, 32, &length);
    sum += tovi_reader_sound_password_ok(reader) + tovi_reader_sound_password_err(reader);
    sum += tovi_reader_read_raw(reader, bytes, 1, 0, &length);
    sum += tovi_reader_write_raw(reader, bytes, 1, 0, &length) + tovi_reader_close(reader);
    sum += tovi_access_rights(bytes, 3, &value);
    return sum;
}
