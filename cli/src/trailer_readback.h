// A card takes a sector trailer write in part: the parts the authenticating key may write take
// the new bytes, the others keep theirs, and the write still succeeds. These decide before a
// write which parts a key may change, and read the trailer back after one.
#pragma once

#include <cstdint>
#include <string>

#include "access_bits.h"
#include "card_image.h"
#include "card_session.h"

namespace tovi::cli {

// Whether `type` is among the keys `who` of an access code.
bool may(Keys who, KeyType type);

// The parts of a trailer a write may ask to change.
struct TrailerParts {
    bool key_a = false;
    bool bits = false;
    bool key_b = false;
};

// The parts of `wanted` that `type` may not write under the trailer's access code
// ("key A and key B"); empty when it may write them all.
std::string parts_not_writable(std::uint8_t trailer_code, KeyType type, TrailerParts wanted);

// Throws Refused, with nothing written, when the access bits of `trailer` (as read) do not let
// `type` write the parts of `wanted`, or are inconsistent.
void refuse_unwritable(const Block& trailer, KeyType type, TrailerParts wanted,
                       const std::string& step);

// Whether the trailer as read back holds other access bits than `wanted`; false when the read
// is refused (the new bits took this key's right to read them, so they were taken).
bool access_bits_kept(CardSession& session, int trailer, const Block& wanted);

struct ReadBack {
    std::string kept;         // the parts the card kept ("key A and access bits"), or empty
    std::string unconfirmed;  // the parts no read could show, or empty
};
// Opens `sector` again with the new keys of `wanted` (key A, access bits, key B) and compares
// what the card lets be read: key A by authenticating with it, the access bits as read, key B
// as read where key A may read it and by authenticating with it elsewhere.
ReadBack read_back_trailer(const ReaderLink& reader, int sector, const Block& wanted);
// Throws Refused naming the parts the card kept, after `step`'s write returned success.
void confirm_trailer(const ReaderLink& reader, int sector, const Block& wanted,
                     const std::string& step);

}  // namespace tovi::cli
