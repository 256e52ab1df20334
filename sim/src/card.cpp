/*
 * Builds, loads, changes and saves the 64-block image of a card. New cards are laid out in one
 * place, and load passes what it read to from_dump, which checks the size but not the contents.
 * Dumps go in and out in the same block order, so a saved card loads back equal.
 */
#include "tovi_sim/card.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

#include "file_replace.h"
#include "link/hex.h"

namespace tovi::sim {

std::optional<Uid> parse_uid(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    // A string_view need not end in a NUL; the copy gives c_str() one.
    const std::string copy(text);
    Uid uid{};
    tovi::decode_hex(copy.c_str(), uid.data(), 8);
    return uid;
}

std::string uid_text(const Uid& uid) {
    char text[9];
    tovi::encode_hex(uid.data(), text, 4);
    return text;
}

Card::Card() {
    lay_out_fresh(kDefaultUid);
}

Card Card::fresh(const Uid& uid) {
    Card card;
    card.lay_out_fresh(uid);
    return card;
}

void Card::lay_out_fresh(const Uid& uid) {
    // Zeroes the data blocks and the rest of block 0, which nothing below writes.
    blocks_ = {};
    Block& manufacturer = blocks_[0];
    for (int i = 0; i < 4; ++i) manufacturer[i] = uid[i];
    // For the default UID, 1A ^ 2B ^ 3C ^ 4D gives 40.
    manufacturer[4] = uid[0] ^ uid[1] ^ uid[2] ^ uid[3];  // BCC
    manufacturer[5] = kSak;
    // ATQA is stored least significant byte first: 04 00 for 00 04.
    manufacturer[6] = kAtqa[1];
    manufacturer[7] = kAtqa[0];
    for (int sector = 0; sector < kSectorCount; ++sector) {
        Block& trailer = blocks_[trailer_of(sector)];
        for (int i = 0; i < 6; ++i) trailer[i] = kTransportKey[i];
        for (int i = 0; i < 4; ++i) trailer[6 + i] = kTransportAccessBits[i];
        for (int i = 0; i < 6; ++i) trailer[10 + i] = kTransportKey[i];
    }
}

std::optional<Card> Card::from_dump(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size != kDumpSize) return std::nullopt;
    Card card;
    for (int b = 0; b < kBlockCount; ++b) {
        for (int i = 0; i < kBlockSize; ++i) card.blocks_[b][i] = bytes[b * kBlockSize + i];
    }
    return card;
}

std::optional<Card> Card::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // One byte more than a dump, so that a longer file is told apart.
    std::vector<char> bytes(kDumpSize + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The count decides, not the stream's state: a file of exactly 1024 bytes ends the read early
    // and sets failbit, yet it is a whole dump.
    const auto got = static_cast<std::size_t>(in.gcount());
    return from_dump(reinterpret_cast<const std::uint8_t*>(bytes.data()), got);
}

Uid Card::uid() const {
    return {blocks_[0][0], blocks_[0][1], blocks_[0][2], blocks_[0][3]};
}

void Card::set_block(int number, const Block& content) {
    // at() throws std::out_of_range for a number outside 0 to 63; a negative one becomes huge in
    // the cast.
    blocks_.at(static_cast<std::size_t>(number)) = content;
}

Dump Card::dump() const {
    Dump out{};
    for (int b = 0; b < kBlockCount; ++b) {
        for (int i = 0; i < kBlockSize; ++i) out[b * kBlockSize + i] = blocks_[b][i];
    }
    return out;
}

bool Card::save(const std::string& path, std::string* reason) const {
    const Dump bytes = dump();
    // The size is passed because a zero byte in the dump would otherwise end the string.
    const std::string content(reinterpret_cast<const char*>(bytes.data()), kDumpSize);
    const auto problem = files::replace_file(path, content);
    if (problem && reason) *reason = problem->reason;
    return !problem;
}

}  // namespace tovi::sim
