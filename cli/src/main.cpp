// tovi: the card reader at the command line, over the library's public interface only.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "built_in_reader.h"
#include "context.h"
#include "failure.h"

namespace tovi::cli {

CLI::App* add_command(CLI::App& parent, const std::string& name, const std::string& summary,
                      const std::string& example) {
    auto* command = parent.add_subcommand(name, summary + "  e.g. " + example);
    command->footer("Example: " + example);
    command->fallthrough();
    return command;
}

namespace {

const char* kFooter =
    "Blocks and sectors are decimal;\n"
    "keys are 12 hex digits (-k, default FFFFFFFFFFFF), -a/-b the key type. Exit status: 0 done,\n"
    "1 the card or reader refused, 2 usage error.\n"
    "Examples:\n"
    "  tovi uid\n"
    "  tovi read 4\n"
    "  tovi --card my.mfd value init 5 100\n"
    "  tovi dump -o card.json\n"
    "  tovi --port /dev/ttyUSB0 --baud 9600 dump -o card.mfd --keys keys.dic";

void report_failure(const Context& context, const std::string& step, int code,
                    const std::string& message) {
    context.out.message(message);
    if (context.out.json && !context.out.printed()) {
        Json error{{"step", step}, {"message", message}};
        if (code >= 0) error["code"] = code;
        context.out.text(Json{{"error", error}}.dump(2) + "\n");
    }
}

int run(int argc, char** argv) {
    Context context;
    CLI::App app("tovi: read, write, dump and manage MIFARE Classic 1K cards on the reader",
                 "tovi");
    app.footer(std::string(no_port_note()) + kFooter);
    app.require_subcommand(1);
    ConnectionOptions& connection = context.connection_options;
    app.add_option("--port", connection.port, port_option_help())->envname("TOVI_PORT");
    app.add_option("--baud", connection.baud, "line speed")
        ->default_str("9600")
        ->check(CLI::PositiveNumber);
    app.add_option("--card", connection.card_file,
                   "virtual reader: card dump in any format (.mfd/.bin, .eml, .json, .mct) to "
                   "load if it exists, saved back in its format at the end");
    app.add_option("--sim-pin", connection.sim_pins,
                   "virtual reader: a PIN entry typed in advance on its keypad (repeatable)");
    app.add_flag("--json", context.out.json, "print the result as JSON, for scripts");

    Commands commands;
    add_card_commands(app, context, commands);
    add_dump_command(app, context, commands);
    add_restore_command(app, context, commands);
    add_value_commands(app, context, commands);
    add_trailer_commands(app, context, commands);
    add_acl_command(app, context, commands);
    add_reader_commands(app, context, commands);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    try {
        for (const Command& command : commands) {
            if (command.app->parsed()) {
                command.run();
                break;
            }
        }
        context.connection.reset();
        return 0;
    } catch (const Refused& e) {
        report_failure(context, e.step(), e.code(), e.what());
        context.connection.reset();
        return kExitRefused;
    } catch (const UsageError& e) {
        report_failure(context, "arguments", -1, e.what());
        context.connection.reset();
        return kExitUsage;
    }
}

}  // namespace
}  // namespace tovi::cli

int main(int argc, char** argv) {
    try {
        return tovi::cli::run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "tovi: " << e.what() << "\n";
        return tovi::cli::kExitRefused;
    }
}
