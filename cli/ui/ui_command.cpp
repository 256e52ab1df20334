// ui: the card workbench, a local web page served by the tool itself.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "browser.h"
#include "context.h"
#include "failure.h"
#include "http_server.h"
#include "session_book.h"
#include "workbench_set.h"

namespace tovi::cli {
namespace {

struct UiArgs {
    std::string listen;
    bool no_open = false;
    std::vector<std::string> ports;  // readers beyond the global --port
    bool built_in = false;           // the built-in virtual reader too, as reader 1
};

// The readers, in the order they are numbered: the built-in one when asked for, the global
// --port, then each ui --port. With none of these, the one reader of every other command.
std::vector<ConnectionOptions> reader_options(const ConnectionOptions& given, const UiArgs& args) {
    if (args.ports.empty() && !args.built_in) return {given};
    ConnectionOptions on_port = given;
    on_port.card_file.clear();
    on_port.sim_pins.clear();
    std::vector<ConnectionOptions> readers;
    if (args.built_in) {
        readers.push_back(given);
        readers.back().port.clear();
    } else if (given.port.empty() && (!given.card_file.empty() || !given.sim_pins.empty())) {
        throw UsageError(
            "--card and --sim-pin are for the built-in virtual reader, not --port (ui "
            "--built-in adds it)");
    }
    std::vector<std::string> ports = args.ports;
    if (!given.port.empty()) ports.insert(ports.begin(), given.port);
    for (const std::string& port : ports) {
        if (port.empty()) throw UsageError("--port: a port name, not \"\"");
        for (const ConnectionOptions& earlier : readers) {
            // The port opens once: a second reader on it would only be refused.
            if (earlier.port == port) throw UsageError("--port " + port + " is named twice");
        }
        readers.push_back(on_port);
        readers.back().port = port;
    }
    // With several readers, --trace says whose each frame is.
    if (given.trace && readers.size() > 1) {
        for (std::size_t i = 0; i < readers.size(); ++i) {
            readers[i].trace =
                [also = given.trace, reader = "reader " + std::to_string(i + 1) + ": "](
                    bool from_host, const std::string& frame, const std::string& meaning) {
                    also(from_host, frame, reader + meaning);
                };
        }
    }
    return readers;
}

// "127.0.0.1:N": the workbench can write to cards, so it never listens beyond this machine.
unsigned short listen_port(const std::string& listen) {
    if (listen.empty()) return 0;
    const std::string prefix = "127.0.0.1:";
    if (listen.rfind(prefix, 0) != 0) {
        throw UsageError(
            "--listen: the workbench listens on the loopback address only, as "
            "127.0.0.1:PORT, not \"" +
            listen + "\"");
    }
    return static_cast<unsigned short>(
        parse_number(listen.substr(prefix.size()), 65535, "--listen"));
}

// Each line typed where tovi ui runs asks for a new address: a code works once and for a few
// minutes, so a browser opened later, or a second one, needs its own.
// The thread is never joined (a read of standard input cannot be stopped), so it shares the
// book rather than borrowing the server.
void print_addresses_on_enter(std::shared_ptr<ui::SessionBook> sessions, unsigned short port) {
    std::thread([sessions, port] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::cout << ui::address_with_code(port, sessions->new_code()) << std::endl;
        }
    }).detach();
}

void run_ui(Context& context, const UiArgs& args) {
    const unsigned short port = listen_port(args.listen);
    boost::asio::io_context io;
    ui::EventHub events;
    auto sessions = std::make_shared<ui::SessionBook>(ui::random_token);
    ui::WorkbenchSet workbench(reader_options(context.connection_options, args), events);
    std::unique_ptr<ui::HttpServer> server;
    try {
        server = std::make_unique<ui::HttpServer>(
            io, port, *sessions,
            [&workbench](const ui::ApiRequest& request, ui::Reply reply) {
                workbench.handle(request, std::move(reply));
            },
            events);
    } catch (const boost::system::system_error& e) {
        throw Refused("listen on 127.0.0.1:" + std::to_string(port), -1, e.what());
    }
    std::cout << server->new_address() << std::endl;
    // The browser gets a code of its own, through a file: never on a command line.
    const auto launched = args.no_open ? nullptr : ui::open_in_browser(server->new_address());
    context.out.message(
        std::string(launched ? "opened the workbench in the browser"
                             : "open the address above in a browser") +
        " (each address works once, for " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::minutes>(ui::SessionBook::kCodeLife).count()) +
        " minutes); Enter prints a new one, Ctrl-C stops the workbench");
    print_addresses_on_enter(sessions, server->port());
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) {
        server->stop();
        io.stop();
    });
    io.run();
    context.out.message("workbench stopped");
}

}  // namespace

void add_ui_command(CLI::App& app, Context& context, Commands& commands) {
    auto args = std::make_shared<UiArgs>();
    auto* ui =
        add_command(app, "ui", "the card workbench: a local web page to see and change the card",
                    "tovi ui --no-open");
    ui->add_option("--listen", args->listen, "127.0.0.1:PORT to listen on (default: a free port)");
    ui->add_flag("--no-open", args->no_open, "print the address only, open no browser");
    ui->add_option("--port", args->ports,
                   "one more reader on this port, each driven on its own (repeatable; the "
                   "global --port, if given, is reader 1)");
    ui->add_flag("--built-in", args->built_in,
                 "drive the built-in virtual reader too, as reader 1, beside the --port readers");
    commands.push_back({ui, [&context, args] { run_ui(context, *args); }});
}

}  // namespace tovi::cli
