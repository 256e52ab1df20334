// The workbench's HTTP server on the loopback address (Boost.Beast over Boost.Asio): the guards
// first, then the embedded page, the API under /api/ and the event stream /api/events.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>
#include <string>

#include "event_hub.h"
#include "guards.h"
#include "http_types.h"

namespace tovi::cli::ui {

// Uploads (a dump, a key dictionary) and every other body are at most this long; a JSON dump
// of a whole card is about 10 KiB.
constexpr std::size_t kMostBody = 256 * 1024;

class HttpServer {
  public:
    // Listens on 127.0.0.1:`port` (0: a free port); throws boost::system::system_error when it
    // cannot.
    HttpServer(boost::asio::io_context& io, unsigned short port, std::string token, ApiHandler api,
               EventHub& events);
    unsigned short port() const { return settings_.port; }
    // "http://127.0.0.1:PORT/?token=...": the address to open.
    std::string address() const;
    void stop();  // no new connections

    // For the sessions.
    const GuardSettings& settings() const { return settings_; }
    const ApiHandler& api() const { return api_; }
    EventHub& events() { return events_; }

  private:
    void accept();

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    GuardSettings settings_;
    ApiHandler api_;
    EventHub& events_;
};

}  // namespace tovi::cli::ui
