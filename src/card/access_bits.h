// Access bits of a sector trailer (trailer bytes 6 to 9 as 8 hex characters) decoded into the
// access code of each block: C1 C2 C3 of that block as a 3-bit number, C1 most significant.
#pragma once

// The report's only decoding step. 0 with the codes of blocks 0, 1, 2 and the trailer written;
// 1 when a nibble is not stored beside its complement, or the text has fewer than 8 characters,
// with nothing written. Reads exactly the first 8 characters (never past a NUL before them).
int DecodeControlBits(const char* control, unsigned char* block0, unsigned char* block1,
                      unsigned char* block2, unsigned char* trailer);
