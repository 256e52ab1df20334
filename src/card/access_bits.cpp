#include "card/access_bits.h"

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

unsigned char access_code(unsigned char c1, unsigned char c2, unsigned char c3, int block) {
    const auto bit = [block](unsigned char c) { return (c >> block) & 1U; };
    return static_cast<unsigned char>(bit(c1) << 2 | bit(c2) << 1 | bit(c3));
}

}  // namespace

int DecodeControlBits(const char* control, unsigned char* block0, unsigned char* block1,
                      unsigned char* block2, unsigned char* trailer) {
    if (!has_eight_characters(control)) return 1;
    unsigned char n[kControlChars];
    ASCtoNibbles(control, n, kControlChars);
    // The values are compared as decoded (a 'G' is 16), so a non-hex character fails here.
    if ((n[0] ^ n[5]) != 0x0F) return 1;
    if ((n[1] ^ n[2]) != 0x0F) return 1;
    if ((n[3] ^ n[4]) != 0x0F) return 1;
    const unsigned char c1 = n[2], c2 = n[5], c3 = n[4];
    *block0 = access_code(c1, c2, c3, 0);
    *block1 = access_code(c1, c2, c3, 1);
    *block2 = access_code(c1, c2, c3, 2);
    *trailer = access_code(c1, c2, c3, 3);
    return 0;
}
