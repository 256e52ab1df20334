#include "card/access_bits.h"

#include "card/access_rights.h"
#include "link/hex.h"

namespace {

constexpr int kControlChars = 8;

// A shorter text is the caller's fault; refusing it keeps the decoding from reading past its NUL.
bool has_eight_characters(const char* control) {
    for (int i = 0; i < kControlChars; ++i) {
        if (control[i] == '\0') return false;
    }
    return true;
}

}  // namespace

int DecodeControlBits(const char* control, unsigned char* block0, unsigned char* block1,
                      unsigned char* block2, unsigned char* trailer) {
    if (!has_eight_characters(control)) return 1;
    unsigned char n[kControlChars];
    ASCtoNibbles(control, n, kControlChars);
    // The values are compared as decoded (a 'G' is 16), so a non-hex character fails here.
    // Characters 0 to 5 are !C2 !C1 C1 !C3 C3 C2, as trailer bytes 6 to 8 hold them.
    const auto codes = tovi::card::decode_access_nibbles(n[2], n[1], n[5], n[0], n[4], n[3]);
    if (!codes) return 1;
    *block0 = (*codes)[0];
    *block1 = (*codes)[1];
    *block2 = (*codes)[2];
    *trailer = (*codes)[3];
    return 0;
}
