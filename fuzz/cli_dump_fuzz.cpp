// The CLI's dump-file and key-file readers on any file content: they accept or refuse without
// crashing, and what they accept survives being written and read again unchanged. The first
// byte picks the reader (0 raw, 1 emulator, 2 JSON, 3 key dictionary, 4 MIFARE Classic Tool,
// 5 binary key file, 6 any dump by its content), the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "dump_diff.h"
#include "dump_file.h"
#include "dump_view.h"
#include "key_bin.h"
#include "key_dictionary.h"

namespace {

using tovi::cli::CardImage;
using tovi::cli::DumpFormat;

void require(bool condition) {
    if (!condition) std::abort();
}

bool same_image(const CardImage& a, const CardImage& b) {
    // Readers zero what is not known, so whole blocks compare.
    if (a.uid != b.uid || a.known != b.known || a.blocks != b.blocks) return false;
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
    for (int block = 0; block < tovi::cli::kBlockCount; ++block) {
        for (int i = 0; i < tovi::cli::kBlockSize; ++i) {
            require(first.value->known[block].byte(i) || first.value->blocks[block][i] == 0);
        }
    }
    const std::string written = tovi::cli::write_dump(format, *first.value);
    const auto second = tovi::cli::read_dump(format, written);
    require(static_cast<bool>(second));
    require(tovi::cli::write_dump(format, *second.value) == written);
    // What a reader accepted, its writer holds whole: bytes, what is known, keys and UID.
    require(same_image(*first.value, *second.value));
    require(tovi::cli::diff_of(*first.value, *second.value).same());
    (void)tovi::cli::view_text(tovi::cli::view_of(*first.value));
    (void)tovi::cli::view_json(tovi::cli::view_of(*first.value)).dump();
}

void key_list(const tovi::cli::Parsed<std::vector<tovi::cli::Key>>& keys) {
    if (keys) {
        const std::set<tovi::cli::Key> unique(keys.value->begin(), keys.value->end());
        require(unique.size() == keys.value->size());
    } else {
        require(!keys.error.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
        case 0:
            round_trip(DumpFormat::raw, content);
            break;
        case 1:
            round_trip(DumpFormat::eml, content);
            break;
        case 2:
            round_trip(DumpFormat::json, content);
            break;
        case 4:
            round_trip(DumpFormat::mct, content);
            break;
        case 5:
            key_list(tovi::cli::read_key_bin(content));
            break;
        case 6:
            round_trip(tovi::cli::read_any_dump("", content).format, content);
            break;
        default:
            key_list(tovi::cli::read_key_dictionary(content));
            break;
    }
    return 0;
}
