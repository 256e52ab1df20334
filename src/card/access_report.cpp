// The access-condition report: a fixed 922-byte table in code page 936, 18 lines of "\n".
#include "card/access_report.h"

#include <cstring>

#include "card/access_bits.h"

namespace {

// Code page 936 bytes of the two characters outside ASCII.
#define EM_DASH "\xA1\xAA"
#define FULLWIDTH_COLON "\xA3\xBA"
#define DASHES_3 EM_DASH EM_DASH EM_DASH
#define DASHES_9 DASHES_3 DASHES_3 DASHES_3
#define DASHES_27 DASHES_9 DASHES_9 DASHES_9

// A rule is as wide as the table lines under it: 56 bytes over the data blocks, 54 over the trailer.
constexpr char kLongRule[] = DASHES_27 EM_DASH "\n";
constexpr char kShortRule[] = DASHES_27 "\n";

// Read, Write, Increment, Decrement of a data block, by access code.
constexpr const char* kDataRows[8] = {
    "|KeyA/B    |KeyA/B    |KeyA/B    |KeyA/B    |\n",
    "|KeyA/B    |Never     |Never     |KeyA/B    |\n",
    "|KeyA/B    |Never     |Never     |Never     |\n",
    "|KeyB      |KeyB      |Never     |Never     |\n",
    "|KeyA/B    |KeyB      |Never     |Never     |\n",
    "|KeyB      |Never     |Never     |Never     |\n",
    "|KeyA/B    |KeyB      |KeyB      |KeyA/B    |\n",
    "|Never     |Never     |Never     |Never     |\n",
};

// Key A read/write, access bits read/write, key B read/write of the trailer, by access code;
// codes 6 and 7 grant the same.
constexpr const char* kTrailerRows[8] = {
    "|Never |KeyA/B|KeyA/B|Never |KeyA/B|KeyA/B|\n",
    "|Never |KeyA/B|KeyA/B|KeyA/B|KeyA/B|KeyA/B|\n",
    "|Never |Never |KeyA/B|Never |KeyA/B|Never |\n",
    "|Never |KeyB  |KeyA/B|KeyB  |Never |KeyB  |\n",
    "|Never |KeyB  |KeyA/B|Never |Never |KeyB  |\n",
    "|Never |Never |KeyA/B|KeyB  |Never |Never |\n",
    "|Never |Never |KeyA/B|Never |Never |Never |\n",
    "|Never |Never |KeyA/B|Never |Never |Never |\n",
};

// Appends `piece` at `end` and keeps the text terminated; returns the new end.
char* append(char* end, const char* piece) {
    const std::size_t length = std::strlen(piece);
    std::memcpy(end, piece, length);
    end[length] = '\0';
    return end + length;
}

}  // namespace

namespace tovi::card {

bool write_access_report(const char* control, char* report) {
    unsigned char code[4];
    // The text may lie inside the report buffer: it is fully decoded before the first byte is written.
    if (DecodeControlBits(control, &code[0], &code[1], &code[2], &code[3]) != 0) return false;

    // One entry per line of the report; a block line is its label and its row.
    const char* const pieces[] = {
        "BLOCK012" FULLWIDTH_COLON "\n",
        kLongRule,
        "|          |Read      |Write     |Increment |Decrement |\n",
        kLongRule,
        "|BLOCK0    ",
        kDataRows[code[0]],
        kLongRule,
        "|BLOCK1    ",
        kDataRows[code[1]],
        kLongRule,
        "|BLOCK2    ",
        kDataRows[code[2]],
        kLongRule,
        "BLOCK3" FULLWIDTH_COLON "    \n",
        kShortRule,
        "|          |KEY-A        |CONTROL      |KEY-B        |\n",
        kShortRule,
        "|          |Read  |Write |Read  |Write |Read  |Write |\n",
        kShortRule,
        "|BLOCK3    ",
        kTrailerRows[code[3]],
        kShortRule,
    };
    char* end = report;
    for (const char* piece : pieces) end = append(end, piece);
    return true;
}

}  // namespace tovi::card
