// What `tovi view` shows of a dump, as data: per sector its keys and access bits, per block
// its bytes (what is known), what its access code allows, and the value it holds when it is a
// value block. The text table and the JSON form are made from this, so that other front ends
// (the workbench) take the same data.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "access_bits.h"
#include "card_image.h"
#include "value_block.h"

namespace tovi::cli {

struct BlockView {
    int block = 0;
    Block content{};
    KnownBytes known;
    std::optional<std::uint8_t> access_code;  // when the sector's access bits are known and sound
    // A data block known whole in the value structure: what each layout reads (the structure
    // alone cannot say which layout wrote it).
    std::optional<std::uint32_t> standard_value;
    std::optional<std::uint32_t> tovi_value;
};

struct SectorView {
    int sector = 0;
    SectorKeys keys;
    std::optional<AccessBits> access_bits;  // trailer bytes 6 to 9, when known
    bool blocked = false;                   // access bits known and inconsistent
    std::array<BlockView, 4> blocks;
};

struct DumpView {
    std::optional<Uid> uid;
    std::array<SectorView, kSectorCount> sectors;
    int known_blocks = 0;  // every byte known
    int partly_known = 0;  // some bytes known
};

DumpView view_of(const CardImage& image);

// The table people read on a terminal, one header line per sector and one row per block.
std::string view_text(const DumpView& view);
// The same for scripts: "uid", "sectors" with keys, access bits and blocks (null for unknown
// bytes' hex, "unknown" lists of byte indexes, the access code's rights and value readings).
nlohmann::ordered_json view_json(const DumpView& view);

}  // namespace tovi::cli
