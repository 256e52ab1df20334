// The two exported codec functions; the work is done by the shared codec in hex.cpp.
#include "link/hex.h"
#include "tovi.h"

extern "C" {

TOVI_API void TOVI_CALL BCDtoASC(const unsigned char* bytes, char* text, int count) {
    tovi::encode_hex(bytes, text, count);
}

TOVI_API int TOVI_CALL ASCtoBCD(const char* text, unsigned char* bytes, int count) {
    tovi::decode_hex(text, bytes, count);
    return count;
}

}  // extern "C"
