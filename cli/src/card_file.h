// The built-in virtual reader's card file (--card; POSIX builds only, like the reader): a dump
// in any format, loaded as the card (unknown bytes filled as simulated_card.h says) and saved
// back in the same format at the end.
#pragma once

#include <optional>
#include <string>

#include "dump_file.h"
#include "simulated_card.h"
#include "tovi_sim/card.h"

namespace tovi::cli {

class CardFile {
  public:
    // Reads the file when it exists; throws UsageError for one that is no dump.
    explicit CardFile(std::string path);

    bool existed() const { return existed_; }
    DumpFormat format() const { return format_; }
    // The card to start with: the file's, or a fresh one when there was no file.
    sim::Card card() const;
    // Writes the card back in the file's format, unless it is as the file holds it already,
    // replacing the file whole and readable by its owner only (it holds the keys); false when
    // it cannot, the old file kept and the reason in problem(). May be called after each change.
    bool save(const sim::Card& card) const;
    const std::string& problem() const { return problem_; }

  private:
    std::string path_;
    bool existed_ = false;
    DumpFormat format_ = DumpFormat::raw;
    CardImage loaded_;
    CardBlocks as_loaded_{};
    mutable std::optional<CardBlocks> saved_;  // what the last save wrote
    mutable std::string problem_;
};

}  // namespace tovi::cli
