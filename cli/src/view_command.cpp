// view: the table of a dump file of any format, with no reader: keys, decoded access bits and
// value blocks.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "arguments.h"
#include "context.h"
#include "dump_file.h"
#include "dump_view.h"
#include "failure.h"
#include "file_names.h"
#include "key_dictionary.h"

namespace tovi::cli {

// Access bytes 6 to 8 all zero are inconsistent bits, with which no card lets a sector be
// read: in a raw dump (one without a read mark too, such as tovi's before it wrote one) such
// a sector holds the zeros of a sector not read, not its data.
void forget_unread_sectors(CardImage& image) {
    for (int sector = 0; sector < kSectorCount; ++sector) {
        const int trailer = trailer_of(sector);
        const Block& t = image.blocks[trailer];
        if (!image.known[trailer].covers(kAccessBitsBytes) || t[6] != 0 || t[7] != 0 || t[8] != 0) {
            continue;
        }
        for (int block = std::max(1, first_block(sector)); block <= trailer; ++block) {
            image.known[block] = false;
        }
        image.keys[sector] = SectorKeys{};
    }
    image.clear_unknown_bytes();
}

CardImage read_dump_file(const std::string& path) {
    const DumpRead read = read_any_dump(path, read_file(path));
    if (!read.image) {
        throw UsageError(path + ": not a dump (" + format_name(read.format) + ": " +
                         read.image.error + ")");
    }
    CardImage image = *read.image.value;
    // A raw dump cannot mark what it did not read; tovi's dump says it in the key list beside.
    if (read.format == DumpFormat::raw) {
        const std::string beside = key_list_beside(path);
        std::error_code ignored;
        if (beside != path && std::filesystem::is_regular_file(beside, ignored)) {
            const auto mark = read_mark_of(read_file(beside));
            if (mark && mark->uid && mark->uid == image.uid) apply_read_mark(*mark, image);
        }
        forget_unread_sectors(image);
    }
    return image;
}

namespace {

void run_view(Context& context, const std::string& path) {
    const DumpView view = view_of(read_dump_file(path));
    context.out.result(view_json(view), view_text(view));
}

}  // namespace

void add_view_command(CLI::App& app, Context& context, Commands& commands) {
    auto path = std::make_shared<std::string>();
    auto* view = add_command(app, "view",
                             "show a dump file of any format as a table, with no reader: keys, "
                             "access bits and value blocks decoded",
                             "tovi view card.json");
    view->add_option("FILE", *path, "dump file (.bin, .mfd, .eml, .json, .mct or by content)")
        ->required();
    commands.push_back({view, [&context, path] { run_view(context, *path); }});
}

}  // namespace tovi::cli
