// The CLI's dump-file and key-dictionary readers on any file content: they accept or refuse
// without crashing, and what they accept survives being written and read again unchanged.
// The first byte picks the reader, the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "block_table.h"
#include "dump_file.h"
#include "key_dictionary.h"

namespace {

using tovi::cli::CardImage;
using tovi::cli::DumpFormat;

void require(bool condition) {
    if (!condition) std::abort();
}

bool same_image(const CardImage& a, const CardImage& b) {
    if (a.uid != b.uid || a.known != b.known) return false;
    for (int i = 0; i < tovi::cli::kBlockCount; ++i) {
        if (a.known[i] && a.blocks[i] != b.blocks[i]) return false;
    }
    for (int s = 0; s < tovi::cli::kSectorCount; ++s) {
        if (a.keys[s].key_a != b.keys[s].key_a || a.keys[s].key_b != b.keys[s].key_b) return false;
    }
    return true;
}

void round_trip(DumpFormat format, std::string_view content) {
    const auto first = tovi::cli::read_dump(format, content);
    if (!first) {
        require(!first.error.empty());
        return;
    }
    if (format == DumpFormat::raw) require(content.size() == tovi::cli::kImageSize);
    const std::string written = tovi::cli::write_dump(format, *first.value);
    const auto second = tovi::cli::read_dump(format, written);
    require(static_cast<bool>(second));
    // A format keeps what it can hold: the raw and emulator forms know no keys or unknown
    // blocks, so only a write of what was read must come back as it went.
    require(tovi::cli::write_dump(format, *second.value) == written);
    if (format == DumpFormat::json) require(same_image(*first.value, *second.value));
    (void)tovi::cli::dump_table(*first.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            round_trip(DumpFormat::raw, content);
            break;
        case 1:
            round_trip(DumpFormat::eml, content);
            break;
        case 2:
            round_trip(DumpFormat::json, content);
            break;
        default: {
            const auto keys = tovi::cli::read_key_dictionary(content);
            if (keys) {
                const std::set<tovi::cli::Key> unique(keys.value->begin(), keys.value->end());
                require(unique.size() == keys.value->size());
            } else {
                require(!keys.error.empty());
            }
            break;
        }
    }
    return 0;
}
