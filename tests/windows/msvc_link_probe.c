/* Calls every export through tovi.h as an MSVC-compiled host would (dllimport, __stdcall on
 * x86), so that linking it with lld-link against the archive's ToviDLL.lib shows that the
 * import library has every symbol MSVC's linker looks for. Built freestanding: no C library. */
#include "tovi.h"

int probe_entry(void);

int probe_entry(void) {
    static volatile int never = 0;
    char text[923];
    unsigned char bytes[32];
    unsigned int value = 0;
    int sum = 0;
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
    return sum;
}
