// ui: the card workbench, a local web page served by the tool itself.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/system/system_error.hpp>
#include <csignal>
#include <iostream>
#include <memory>

#include "arguments.h"
#include "browser.h"
#include "context.h"
#include "failure.h"
#include "http_server.h"
#include "workbench.h"

namespace tovi::cli {
namespace {

struct UiArgs {
    std::string listen;
    bool no_open = false;
};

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

void run_ui(Context& context, const UiArgs& args) {
    const unsigned short port = listen_port(args.listen);
    boost::asio::io_context io;
    ui::EventHub events;
    ui::Workbench workbench(context.connection_options, events);
    std::unique_ptr<ui::HttpServer> server;
    try {
        server = std::make_unique<ui::HttpServer>(
            io, port, ui::random_token(),
            [&workbench](const ui::ApiRequest& request, ui::Reply reply) {
                workbench.handle(request, std::move(reply));
            },
            events);
    } catch (const boost::system::system_error& e) {
        throw Refused("listen on 127.0.0.1:" + std::to_string(port), -1, e.what());
    }
    std::cout << server->address() << std::endl;
    const bool opened = !args.no_open && ui::open_in_browser(server->address());
    context.out.message(std::string(opened ? "opened the workbench in the browser"
                                           : "open the address above in a browser") +
                        "; Ctrl-C stops it");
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
    commands.push_back({ui, [&context, args] { run_ui(context, *args); }});
}

}  // namespace tovi::cli
