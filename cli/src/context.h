// What every command shares: the global options, the output, and the reader connection, made
// on first use so that commands that need no reader (acl) never start one.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <vector>

#include "card_image.h"
#include "connection.h"
#include "output.h"

namespace tovi::cli {

struct Context {
    ConnectionOptions connection_options;
    Output out;
    std::unique_ptr<Connection> connection;
    int exit_status = 0;  // what a command that succeeded leaves (diff: 1 when different)

    void connect() {
        if (!connection) connection = std::make_unique<Connection>(connection_options, out);
    }
};

// Each command registers its subcommand and what to run when it is the one given.
struct Command {
    CLI::App* app;
    std::function<void()> run;
};
using Commands = std::vector<Command>;

// `summary` is the one line of help; `example` a command line that works against the built-in
// virtual reader.
CLI::App* add_command(CLI::App& parent, const std::string& name, const std::string& summary,
                      const std::string& example);

void add_card_commands(CLI::App& app, Context& context, Commands& commands);
void add_dump_command(CLI::App& app, Context& context, Commands& commands);
void add_restore_command(CLI::App& app, Context& context, Commands& commands);
void add_value_commands(CLI::App& app, Context& context, Commands& commands);
void add_trailer_commands(CLI::App& app, Context& context, Commands& commands);
void add_acl_command(CLI::App& app, Context& context, Commands& commands);
void add_reader_commands(CLI::App& app, Context& context, Commands& commands);
void add_view_command(CLI::App& app, Context& context, Commands& commands);
void add_diff_command(CLI::App& app, Context& context, Commands& commands);
void add_ui_command(CLI::App& app, Context& context, Commands& commands);

// A dump file of any format (view, diff); throws UsageError for one that cannot be read.
CardImage read_dump_file(const std::string& path);
// A raw dump's sectors whose access bytes 6 to 8 are all zero were not read: unknown there.
void forget_unread_sectors(CardImage& image);
void add_wipe_command(CLI::App& app, Context& context, Commands& commands);

}  // namespace tovi::cli
