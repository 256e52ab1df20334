// wipe: data blocks to zero and trailers to the transport configuration, only in the sectors
// whose keys are both known; block 0 is never written. The result says, per sector, what was
// done and why the rest was not, for the CLI and the workbench alike.
#pragma once

#include <string>
#include <vector>

#include "card_image.h"
#include "card_session.h"
#include "progress.h"

namespace tovi::cli {

// The trailer of a fresh card: key A and key B FFFFFFFFFFFF, access bits FF078069.
Block transport_trailer();

struct SectorWipe {
    int sector = 0;
    std::vector<int> wiped;                         // blocks written (the trailer last)
    std::vector<std::pair<int, std::string>> left;  // blocks not written, and why
    std::string skipped;                            // why the whole sector was left alone, or ""
    bool done() const { return skipped.empty() && left.empty(); }
};

// `keys`: the candidates in the order to try; keys found on one sector go first on the next.
std::vector<SectorWipe> wipe_card(CardSession& session, const std::vector<Key>& keys,
                                  Progress& progress);

}  // namespace tovi::cli
