// The workbench's HTTP server on the loopback address (Boost.Beast over Boost.Asio): the guards
// first, then the embedded page, the session exchange, the API under /api/ and the event stream
// /api/events. It holds at most kMostConnections connections and answers the rest at once with
// 503; when the process runs out of file descriptors it sheds the waiting connections and keeps
// accepting once there are descriptors again.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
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
// Pages open an event stream and a few keep-alive connections each; a bound keeps descriptors
// for the reader and the card file whatever other programs on the machine open.
constexpr std::size_t kMostConnections = 40;
// How long a connection may wait for its next request, take to send one, or take to read an
// answer: a client that stalls is dropped. The API's own work (a whole-card read on a slow
// line) is not limited by it.
constexpr std::chrono::steady_clock::duration kIdleLimit = std::chrono::seconds(60);

class HttpServer {
  public:
    // Listens on 127.0.0.1:`port` (0: a free port); throws boost::system::system_error when it
    // cannot.
    HttpServer(boost::asio::io_context& io, unsigned short port, SessionBook& sessions,
               ApiHandler api, EventHub& events,
               std::chrono::steady_clock::duration idle_limit = kIdleLimit);
    unsigned short port() const { return port_; }
    // "http://127.0.0.1:PORT/#code=...": an address to open, with a new single-use code.
    std::string new_address();
    void stop();  // no new connections

    // For the connections.
    SessionBook& sessions() { return sessions_; }
    const ApiHandler& api() const { return api_; }
    EventHub& events() { return events_; }
    std::chrono::steady_clock::duration idle_limit() const { return idle_limit_; }
    // Counts a connection while the returned object lives.
    std::shared_ptr<void> hold_connection();

  private:
    void accept();
    void on_accept(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);
    void shed_waiting();  // out of descriptors: refuse what waits, with the spare one
    static void refuse_busy(boost::asio::ip::tcp::socket& socket);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::socket spare_;  // a descriptor kept for shedding
    boost::asio::steady_timer back_off_;
    unsigned short port_ = 0;
    SessionBook& sessions_;
    ApiHandler api_;
    EventHub& events_;
    std::chrono::steady_clock::duration idle_limit_;
    std::shared_ptr<std::size_t> open_ = std::make_shared<std::size_t>(0);
};

}  // namespace tovi::cli::ui
