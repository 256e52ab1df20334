#include "card_file.h"

#include <filesystem>

#include "arguments.h"
#include "failure.h"
#include "file_replace.h"

namespace tovi::cli {
namespace {

CardBlocks blocks_of(const sim::Card& card) {
    CardBlocks blocks{};
    for (int b = 0; b < kBlockCount; ++b) {
        std::copy(card.block(b).begin(), card.block(b).end(), blocks[b].begin());
    }
    return blocks;
}

// A card whose every byte is known, with the keys its trailers hold.
CardImage image_of(const CardBlocks& blocks) {
    CardImage image;
    image.blocks = blocks;
    image.known.fill(true);
    for (int sector = 0; sector < kSectorCount; ++sector) {
        const Block& t = blocks[trailer_of(sector)];
        Key key_a{}, key_b{};
        std::copy_n(t.begin(), card::kKeySize, key_a.begin());
        std::copy_n(t.begin() + card::kKeyBOffset, card::kKeySize, key_b.begin());
        image.keys[sector] = SectorKeys{key_a, key_b};
    }
    image.uid = uid_of_block0(image);
    return image;
}

}  // namespace

CardFile::CardFile(std::string path) : path_(std::move(path)) {
    std::error_code ignored;
    existed_ = std::filesystem::exists(path_, ignored);
    if (!existed_) {
        format_ = format_for_path(path_).value_or(DumpFormat::raw);
        as_loaded_ = blocks_of(sim::Card());
        loaded_ = image_of(as_loaded_);
        return;
    }
    const std::string content = read_file(path_);
    DumpRead read = read_any_dump(path_, content);
    if (!read.image) {
        throw UsageError("--card " + path_ + ": not a card dump (" + format_name(read.format) +
                         ": " + read.image.error + ")");
    }
    format_ = read.format;
    loaded_ = *read.image.value;
    const sim::Uid uid = loaded_.uid.value_or(sim::kDefaultUid);
    as_loaded_ = fill_unknown(loaded_, blocks_of(sim::Card::fresh(uid)));
}

sim::Card CardFile::card() const {
    sim::Card card;
    for (int b = 0; b < kBlockCount; ++b) {
        sim::Block block{};
        std::copy(as_loaded_[b].begin(), as_loaded_[b].end(), block.begin());
        card.set_block(b, block);
    }
    return card;
}

bool CardFile::save(const sim::Card& card) const {
    const CardBlocks now = blocks_of(card);
    // A file of another tool that the session left alone stays as that tool wrote it.
    if (saved_ ? now == *saved_ : existed_ && now == as_loaded_) return true;
    const CardImage image = image_after_session(loaded_, as_loaded_, now);
    if (auto problem =
            files::replace_file(path_, write_dump(format_, image), files::FileAccess::owner_only)) {
        problem_ = problem->reason;
        return false;
    }
    saved_ = now;
    return true;
}

}  // namespace tovi::cli
