// tovi: the card reader at the command line, over the library's public interface only.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "built_in_reader.h"
#include "card_wait.h"
#include "context.h"
#include "failure.h"
#include "interrupt.h"
#include "stderr_trace.h"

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
    "Blocks and sectors are decimal or 0x hex;\n"
    "keys are 12 hex digits (-k, default FFFFFFFFFFFF), -a/-b the key type. Exit status: 0 done,\n"
    "1 the card or reader refused, 2 usage error.\n"
    "Examples:\n"
    "  tovi uid\n"
    "  tovi read 4\n"
    "  tovi --card my.mfd value init 5 100\n"
    "  tovi dump -o card.json\n"
    "  tovi view card.json\n"
    "  tovi --port /dev/ttyUSB0 --baud 9600 dump -o card.mfd --keys keys.dic";

// The rates a serial port can be asked for; CLI11's own check names a range of 300 digits.
std::string check_baud(const std::string& text) {
    const std::string advice =
        "a line speed in bits per second from 50 to 4000000 "
        "(the reader's, often 9600 or 115200), not \"" +
        text + "\"";
    if (text.empty() || text.size() > 7) return advice;
    for (char c : text) {
        if (c < '0' || c > '9') return advice;
    }
    const long rate = std::stol(text);
    return rate < 50 || rate > 4000000 ? advice : "";
}

// `tovi help [COMMAND...]`: the help of the tool or of the command named.
int print_help(CLI::App& app, const std::vector<std::string>& names, bool json) {
    CLI::App* target = &app;
    std::string usage_name = app.get_name();  // "tovi value get", as --help gives it
    for (const std::string& name : names) {
        CLI::App* next = nullptr;
        try {
            next = target->get_subcommand(name);
        } catch (const CLI::OptionNotFound&) {
        }
        if (!next) {
            std::cerr << "tovi: help: unknown command \"" << name << "\" (tovi help lists them)\n";
            return kExitUsage;
        }
        target = next;
        usage_name += " " + next->get_name();
    }
    // The formatter itself: App::help would show the help of `help`, the command parsed.
    const std::string text =
        target->get_formatter()->make_help(target, usage_name, CLI::AppFormatMode::Normal);
    if (json) {
        Json commands = Json::array();
        for (const CLI::App* command : target->get_subcommands({})) {
            commands.push_back(command->get_name());
        }
        std::cout << Json{{"command", usage_name}, {"commands", commands}, {"help", text}}.dump(2)
                  << "\n";
        return 0;
    }
    std::cout << text;
    return 0;
}

// Whether --json was among the arguments: a parser error may stop the parse before the flag
// is set, and a script still reads its error from standard output.
bool json_asked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") return false;
        if (arg == "--json") return true;
    }
    return false;
}

// The edit distance of two short words (insertions, deletions, substitutions, swaps).
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// "; did you mean dump?" for a command one or two edits from a real one, or a prefix of one.
std::string suggestion(const CLI::App& app, const std::string& typed) {
    std::string best;
    std::size_t best_distance = 3;
    for (const CLI::App* command : app.get_subcommands({})) {
        const std::string& name = command->get_name();
        std::size_t d = distance(typed, name);
        if (typed.size() >= 2 && name.rfind(typed, 0) == 0) d = 1;
        if (d < best_distance && d < name.size()) {
            best = name;
            best_distance = d;
        }
    }
    return best.empty() ? "" : "; did you mean " + best + "?";
}

// Parser errors as every other message: "tovi: ...", then where to look; with --json also
// the error object every other failure prints.
int report_parse_error(const CLI::App& app, const CLI::ParseError& e, bool json) {
    std::string message = e.what();
    const bool no_command = app.get_subcommands().empty();
    const std::vector<std::string> extras = app.remaining();
    if (no_command && !extras.empty() && extras.front().rfind("-", 0) != 0) {
        message = "unknown command \"" + extras.front() + "\"" + suggestion(app, extras.front());
    } else if (no_command && dynamic_cast<const CLI::RequiredError*>(&e)) {
        message = "give a command";
    }
    std::cerr << "tovi: " << message << "\n"
              << "Run tovi --help (or tovi help COMMAND) for more information.\n";
    if (json) {
        std::cout << Json{{"error", {{"step", "arguments"}, {"message", message}}}}.dump(2) << "\n";
    }
    return kExitUsage;
}

void report_failure(const Context& context, const std::string& step, int code,
                    const std::string& message) {
    context.out.message(message);
    if (context.out.json && !context.out.printed()) {
        Json error{{"step", step}, {"message", message}};
        if (shown_code(code) >= 0) error["code"] = shown_code(code);
        context.out.text(Json{{"error", error}}.dump(2) + "\n");
    }
}

int run(int argc, char** argv) {
    Context context;
    CLI::App app("tovi: read, write, dump and manage MIFARE Classic 1K cards on the reader",
                 "tovi");
    app.footer(std::string(no_port_note()) + kFooter);
    app.require_subcommand(1);
    app.set_version_flag("--version", "tovi " TOVI_CLI_VERSION);
    ConnectionOptions& connection = context.connection_options;
    app.add_option("--port", connection.port, port_option_help())->envname("TOVI_PORT");
    app.add_option("--baud", connection.baud, "line speed")
        ->default_str("9600")
        ->check(CLI::Validator(check_baud, "RATE"));
    app.add_option("--card", connection.card_file,
                   "virtual reader: card dump in any format (.mfd/.bin, .eml, .json, .mct) to "
                   "load if it exists, saved back in its format at the end");
    app.add_option("--sim-pin", connection.sim_pins,
                   "virtual reader: a PIN entry typed in advance on its keypad (repeatable)");
    app.add_flag("--sim-unpaced", connection.sim_unpaced,
                 "virtual reader: answer at once instead of at the line rate (for a loaded "
                 "machine)")
        ->envname("TOVI_SIM_UNPACED");
    bool trace = false;
    app.add_flag("--trace", trace,
                 "print every frame to and from the reader, and what it means, on standard error");
    app.add_flag("--json", context.out.json, "print the result as JSON, for scripts");
    app.add_flag("-q,--quiet", context.out.quiet,
                 "leave out the notes on standard error (errors still show)");

    std::vector<std::string> help_topics;
    auto* help = add_command(app, "help", "the help of tovi, or of a command", "tovi help dump");
    help->add_option("COMMAND", help_topics, "a command, and a subcommand of it");

    Commands commands;
    add_card_commands(app, context, commands);
    add_dump_command(app, context, commands);
    add_restore_command(app, context, commands);
    add_value_commands(app, context, commands);
    add_trailer_commands(app, context, commands);
    add_acl_command(app, context, commands);
    add_reader_commands(app, context, commands);
    add_view_command(app, context, commands);
    add_diff_command(app, context, commands);
    add_wipe_command(app, context, commands);
    add_ui_command(app, context, commands);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        if (context.out.json || json_asked(argc, argv)) {
            std::cout << Json{{"version", TOVI_CLI_VERSION}}.dump(2) << "\n";
            return 0;
        }
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return report_parse_error(app, e, context.out.json || json_asked(argc, argv));
    }
    if (help->parsed()) return print_help(app, help_topics, context.out.json);
    if (trace) connection.trace = stderr_trace();
    try {
        for (const Command& command : commands) {
            if (command.app->parsed()) {
                command.run();
                break;
            }
        }
        if (context.connection) context.connection->finish();
        context.connection.reset();
        return context.exit_status;
    } catch (const Refused& e) {
        report_failure(context, e.step(), e.code(), e.what());
        context.connection.reset();
        return kExitRefused;
    } catch (const Interrupted& e) {
        report_failure(context, "wait", -1, e.what());
        context.connection.reset();
        return kExitInterrupted;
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
