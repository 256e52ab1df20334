// view: the table of a dump file of any format, with no reader: keys, decoded access bits and
// value blocks.
#include <memory>

#include "arguments.h"
#include "context.h"
#include "dump_file.h"
#include "dump_view.h"
#include "failure.h"

namespace tovi::cli {

CardImage read_dump_file(const std::string& path) {
    const DumpRead read = read_any_dump(path, read_file(path));
    if (!read.image) {
        throw UsageError(path + ": not a dump (" + format_name(read.format) + ": " +
                         read.image.error + ")");
    }
    return *read.image.value;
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
