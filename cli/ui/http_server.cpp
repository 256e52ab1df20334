/*
 * Accepts loopback connections and runs each as a chain of asynchronous steps: read a header,
 * judge it, read the body, route, write the answer, then read the next header or close. A Session
 * stays alive through the shared pointer in its pending handler. A request for the event stream
 * moves the socket into an EventSession, and the Session ends there. Both run on the strand made
 * when the socket was accepted, so their members need no lock, but code on other threads must post
 * to that executor. Both carry a counted hold, which the accept loop checks against its limit.
 */
#include "http_server.h"

#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>

#include "page_assets.h"

namespace tovi::cli::ui {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Response = http::response<http::string_body>;

constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr std::size_t kMostHeader = 8 * 1024;
// Counts the text being written as well as those waiting behind it.
constexpr std::size_t kMostPendingEvents = 2000;

// The page's scripts and styles come from the server itself; nothing is fetched elsewhere, and
// no other site may frame the page.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// Every answer built as a Response needs this call; the raw 503 of refuse_busy() goes without.
// no-store also keeps answers that carry a session secret or a code out of the browser's cache.
void set_common_headers(Response& response) {
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Content-Security-Policy", kPolicy);
}

Response text_response(unsigned status, const std::string& text, unsigned version) {
    Response response{static_cast<http::status>(status), version};
    set_common_headers(response);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = text + "\n";
    // Derives Content-Length from the body, so it has to follow the last change to the text.
    response.prepare_payload();
    return response;
}

std::string_view view(beast::string_view text) {
    return {text.data(), text.size()};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form style: "a%20b+c" becomes "a b c", and "%4a" gives 4 * 16 + 10 = 74, the letter J. A
// percent sign without two hex digits after it stays, so "100%" passes unchanged.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits before decoding, so an encoded & or = stays inside its name or value. A pair without = is
// dropped and a repeated name keeps its last value: "a=1&b&a=2" gives only a = 2.
std::map<std::string, std::string> parse_query(std::string_view query) {
    std::map<std::string, std::string> values;
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos) {
            values[percent_decoded(pair.substr(0, equals))] =
                percent_decoded(pair.substr(equals + 1));
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return values;
}

// A page open on /api/events: the event stream until the page goes away.
class EventSession : public EventStream, public std::enable_shared_from_this<EventSession> {
  public:
    // stream_ must stay declared before timer_, which takes its executor. The hold comes from the
    // Session, so the connection still counts as one after the Session is gone.
    EventSession(beast::tcp_stream stream, std::shared_ptr<void> held)
        : stream_(std::move(stream)), timer_(stream_.get_executor()), held_(std::move(held)) {}

    // The head is queued before the hub learns of this stream, so no event can precede it.
    void start(EventHub& hub) {
        // The deadline set for reading the request would otherwise cut off an open page.
        stream_.expires_never();
        Response head{http::status::ok, 11};
        set_common_headers(head);
        head.set(http::field::content_type, "text/event-stream");
        head.set(http::field::connection, "close");
        std::string text;
        for (const auto& field : head) {
            text += std::string(field.name_string()) + ": " + std::string(field.value()) + "\r\n";
        }
        // Written by hand because this body has no length and no end. The retry field asks the
        // browser to wait 2000 ms before it reconnects.
        queue_.push_back("HTTP/1.1 200 OK\r\n" + text + "\r\nretry: 2000\n\n");
        write_next();
        hub.subscribe(shared_from_this());
        watch_for_close();
        keep_alive();
    }

    void deliver(std::string text) override {
        net::post(stream_.get_executor(), [self = shared_from_this(), text = std::move(text)] {
            if (self->closed_) return;
            // A page that reads nothing is dropped rather than holding memory.
            if (self->queue_.size() >= kMostPendingEvents) return self->close();
            self->queue_.push_back(std::move(text));
            // A size of 1 means that no write was running. Otherwise the running write's handler
            // picks the text up; a second write at the same time could mix the bytes of both.
            if (self->queue_.size() == 1) self->write_next();
        });
    }

  private:
    // The front text stays queued until its write is over, because the buffer points into it. A
    // deque's push_back leaves existing elements where they are, so events may be added meanwhile.
    void write_next() {
        net::async_write(stream_, net::buffer(queue_.front()),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->close();
                             self->queue_.pop_front();
                             if (!self->queue_.empty()) self->write_next();
                         });
    }

    // The page sends nothing more; a read ends only when it closes the connection.
    void watch_for_close() {
        stream_.async_read_some(net::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) return self->close();
                                    self->watch_for_close();
                                });
    }

    // A line starting with a colon is a comment in an event stream, so the page's script sees
    // nothing of it, while a write to a dead connection fails in time and ends the stream.
    void keep_alive() {
        timer_.expires_after(kKeepAlive);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_) return;
            self->queue_.push_back(": still here\n\n");
            if (self->queue_.size() == 1) self->write_next();
            self->keep_alive();
        });
    }

    // The write, the read and a full queue can all lead here, so only the first call acts.
    // Cancelling the timer and closing the stream make the pending handlers finish and let go of
    // this object.
    void close() {
        if (closed_) return;
        closed_ = true;
        timer_.cancel();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    net::steady_timer timer_;
    std::deque<std::string> queue_;
    std::array<char, 256> scratch_{};
    bool closed_ = false;
    std::shared_ptr<void> held_;  // counts this connection
};

// Serves one request at a time: the next header is read only after the last answer is written, so
// parser_ and exchanging_ belong to a single request. Bytes of a further request that came early
// wait in buffer_. It must be owned by a shared_ptr before start(), as the handlers call
// shared_from_this().
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, HttpServer& server)
        : stream_(std::move(socket)), server_(server), held_(server.hold_connection()) {}

    void start() {
        // The accept handler does not run on this connection's strand, so the first read is moved
        // there.
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
    }

  private:
    void read_header() {
        // A Beast parser takes one message, so each request gets a new one, and the limits must be
        // set on it again.
        parser_.emplace();
        parser_->header_limit(kMostHeader);
        parser_->body_limit(kMostBody);
        // One deadline covers the wait, the header and the body, as the body's read does not renew
        // it.
        stream_.expires_after(server_.idle_limit());
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->on_header(ec);
                                });
    }

    void on_header(beast::error_code ec) {
        // The header is incomplete here, so the guards cannot judge it, and the answer assumes
        // version 1.1, written as 11.
        if (ec == http::error::header_limit) {
            return send(text_response(431, "request header too large", 11), false);
        }
        // A declared length above the limit ends the read of the header: it is whole, though.
        const bool too_long = ec == http::error::body_limit;
        if (ec && !too_long) return close();
        const auto& request = parser_->get();
        // These views point into the parser's request, so the parser must not be released or
        // replaced before check_request() returns.
        const RequestFacts facts{
            view(request.method_string()),      view(request.target()),
            request.count(http::field::host),   view(request[http::field::host]),
            view(request[http::field::origin]), view(request[kSessionHeader])};
        const GuardVerdict verdict = check_request(server_.port(), server_.sessions(), facts);
        const unsigned version = request.version();
        if (verdict.admission == Admission::refuse) {
            // The body (if any) is never read: the connection ends with the answer.
            return send(text_response(403, "refused: " + verdict.reason, version), false);
        }
        exchanging_ = verdict.admission == Admission::exchange_code;
        // Placed after the verdict, so a refused request gets 403 even when its body is too long.
        if (too_long) return send(text_response(413, "the body is too large", version), false);
        if (parser_->is_done()) return route();
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             // A chunked body declares no length, so it can exceed the limit only
                             // during this read.
                             if (ec == http::error::body_limit) {
                                 return self->send(text_response(413, "the body is too large", 11),
                                                   false);
                             }
                             if (ec) return self->close();
                             self->route();
                         });
    }

    // The page's code for a session secret: {"code": "..."} in, {"session": "..."} out.
    void exchange_code(const http::request<http::string_body>& request) {
        // The last argument turns exceptions off: bad JSON gives a discarded value, for which
        // is_object() is false. That, a missing code and a code that is not a string end in the
        // same 403 as one the session book rejects.
        const auto document = nlohmann::json::parse(request.body(), nullptr, false);
        const auto code = document.is_object() ? document.find("code") : document.end();
        std::optional<std::string> secret;
        if (document.is_object() && code != document.end() && code->is_string()) {
            secret = server_.sessions().exchange(code->get<std::string>());
        }
        if (!secret) {
            return send(text_response(403,
                                      "refused: this address was used already or has expired; "
                                      "press Enter where tovi ui runs for a new one",
                                      request.version()),
                        false);
        }
        Response response{http::status::ok, request.version()};
        set_common_headers(response);
        response.set(http::field::content_type, "application/json");
        response.body() = nlohmann::json{{"session", *secret}}.dump();
        response.prepare_payload();
        send(std::move(response), request.keep_alive());
    }

    // Needs a whole request that check_request() admitted. The order of branches matters: the
    // exchange has no session and goes first, and the two fixed API paths come before the general
    // /api/ prefix, which would take them.
    void route() {
        http::request<http::string_body> request = parser_->release();
        if (exchanging_) return exchange_code(request);
        const std::string target(request.target());
        const std::size_t question = target.find('?');
        const std::string path = target.substr(0, question);
        const unsigned version = request.version();
        const bool keep = request.keep_alive();
        const auto method = request.method();
        if (method != http::verb::get && method != http::verb::post && method != http::verb::head) {
            return send(text_response(405, "method not allowed", version), keep);
        }
        if (path == "/api/session/new" && method == http::verb::post) {
            // For another tab: its own code, which the page opens at once.
            Response response{http::status::ok, version};
            set_common_headers(response);
            response.set(http::field::content_type, "application/json");
            response.body() = nlohmann::json{{"address", server_.new_address()}}.dump();
            response.prepare_payload();
            return send(std::move(response), keep);
        }
        if (path == "/api/events" && method == http::verb::get) {
            // The socket leaves this Session, which must not use stream_ afterwards. held_ is
            // copied, so the count does not drop during the move.
            auto events = std::make_shared<EventSession>(std::move(stream_), held_);
            return events->start(server_.events());
        }
        if (path.rfind("/api/", 0) == 0) {
            ApiRequest api{std::string(request.method_string()), path,
                           question == std::string::npos ? std::map<std::string, std::string>{}
                                                         : parse_query(target.substr(question + 1)),
                           std::move(request.body())};
            // The limit set for reading the request would run out during a long job and
            // drop its answer; send() sets it afresh for the answer.
            stream_.expires_never();
            // The handler receives a reference to a local, so it has to copy what it needs after
            // it returns. The captured pointer keeps the Session alive until the reply, and the
            // post brings the answer back to the strand.
            server_.api()(api, [self = shared_from_this(), version, keep](ApiResponse reply) {
                net::post(self->stream_.get_executor(),
                          [self, version, keep, reply = std::move(reply)]() mutable {
                              self->send(api_response(std::move(reply), version), keep);
                          });
            });
            return;
        }
        // The guards let only GET and HEAD through to page paths, so a POST here is one to "/api"
        // itself, which lacks the slash of the prefix above.
        if (method == http::verb::post) return send(text_response(405, "not here", version), keep);
        const PageAsset* asset = find_page_asset(path == "/" ? "/index.html" : path);
        if (!asset) return send(text_response(404, "not part of the workbench", version), keep);
        Response response{http::status::ok, version};
        set_common_headers(response);
        response.set(http::field::content_type, std::string(asset->content_type));
        response.body().assign(reinterpret_cast<const char*>(asset->data), asset->size);
        response.prepare_payload();
        // Clearing after prepare_payload() keeps the Content-Length of the whole file, as fits an
        // answer to HEAD, without sending its bytes.
        if (method == http::verb::head) response.body().clear();
        send(std::move(response), keep);
    }

    static Response api_response(ApiResponse reply, unsigned version) {
        Response response{static_cast<http::status>(reply.status), version};
        set_common_headers(response);
        response.set(http::field::content_type, reply.content_type);
        // The name comes from the workbench's own list; a quote or a line break would end
        // the header's value, so such a name is never sent.
        if (!reply.download_name.empty() &&
            reply.download_name.find_first_of("\"\\\r\n") == std::string::npos) {
            response.set(http::field::content_disposition,
                         "attachment; filename=\"" + reply.download_name + "\"");
        }
        response.body() = std::move(reply.body);
        response.prepare_payload();
        return response;
    }

    void send(Response response, bool keep_alive) {
        response.keep_alive(keep_alive);
        // The write outlasts this call, so the message lives on the heap and the handler holds it
        // until the write is done.
        auto message = std::make_shared<Response>(std::move(response));
        stream_.expires_after(server_.idle_limit());
        http::async_write(stream_, *message,
                          [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                              // need_eof() is true for an answer sent with keep_alive off, so
                              // refusals end the connection here.
                              if (ec || message->need_eof()) return self->close();
                              self->read_header();
                          });
    }

    // Ends the answer, then reads (a bounded amount, for a bounded time) what the client still
    // sends: a socket closed with unread data resets the connection, and the client may lose
    // the answer it has not read yet.
    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Set once and not renewed in linger(), so the five seconds cover all its reads together.
        stream_.expires_after(std::chrono::seconds(5));
        linger();
    }

    // Stops on the client's end of stream, an error, the deadline, or once more than 4 * 256 KiB =
    // 1 MiB is discarded. No handler is pending after that, so the Session is destroyed and its
    // socket closes.
    void linger() {
        stream_.async_read_some(net::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->discarded_ += n;
                                    if (ec || self->discarded_ > 4 * kMostBody) return;
                                    self->linger();
                                });
    }

    beast::tcp_stream stream_;
    std::array<char, 4096> scratch_{};
    std::size_t discarded_ = 0;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpServer& server_;
    std::shared_ptr<void> held_;  // counts this connection
    bool exchanging_ = false;     // the request at hand trades a code for a session
};

}  // namespace

// Accepting begins here, but handlers run only while the io_context runs. It, the session book and
// the event hub are kept by reference and must outlive the server.
HttpServer::HttpServer(net::io_context& io, unsigned short port, SessionBook& sessions,
                       ApiHandler api, EventHub& events,
                       std::chrono::steady_clock::duration idle_limit)
    : io_(io),
      acceptor_(io),
      spare_(io),
      back_off_(io),
      sessions_(sessions),
      api_(std::move(api)),
      events_(events),
      idle_limit_(idle_limit) {
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    acceptor_.open(endpoint.protocol());
    // A restart on the same --listen port works at once, not after the old connections'
    // TIME_WAIT.
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    acceptor_.non_blocking(true);  // so that shedding never waits for a connection
    // Read back after the bind because port 0 lets the system choose; the guards and the addresses
    // need the real number.
    port_ = acceptor_.local_endpoint().port();
    beast::error_code ignored;
    // Opened only to occupy a descriptor and never connected. If that fails, the server starts all
    // the same.
    spare_.open(tcp::v4(), ignored);
    accept();
}

std::string HttpServer::new_address() {
    return address_with_code(port_, sessions_.new_code());
}

// Both steps are needed: closing the acceptor ends a pending accept, and cancelling the timer
// keeps a paused loop from resuming. Open connections go on.
void HttpServer::stop() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    back_off_.cancel();
}

// This shared pointer runs its deleter although it holds null, so the last copy to go lowers the
// count. The deleter also owns the counter, which therefore lasts as long as any hold.
std::shared_ptr<void> HttpServer::hold_connection() {
    ++*open_;
    return std::shared_ptr<void>(nullptr, [open = open_](void*) { --*open; });
}

void HttpServer::accept() {
    // The handler holds a bare this, so the server must not be destroyed while the io_context can
    // still run it.
    acceptor_.async_accept(net::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
        on_accept(ec, std::move(socket));
    });
}

void HttpServer::on_accept(const beast::error_code& ec, tcp::socket socket) {
    if (!acceptor_.is_open() || ec == net::error::operation_aborted) return;  // stop()
    if (ec) {
        // Out of descriptors (or another passing failure): the waiting connections would keep
        // the accept failing, so they are refused, and accepting goes on after a pause.
        if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
            ec == net::error::no_memory) {
            shed_waiting();
        }
        // Without the pause, a lasting failure would make the loop spin.
        back_off_.expires_after(std::chrono::milliseconds(100));
        back_off_.async_wait([this](beast::error_code waited) {
            if (!waited) accept();
        });
        return;
    }
    // With 39 connections open a newcomer becomes the 40th; with 40 open it gets the 503.
    if (*open_ >= kMostConnections) {
        refuse_busy(socket);
    } else {
        std::make_shared<Session>(std::move(socket), *this)->start();
    }
    accept();
}

// Closing spare_ frees one descriptor. Each turn accepts a connection with it and refuse_busy()
// closes that connection again, so one descriptor can serve the whole backlog.
void HttpServer::shed_waiting() {
    beast::error_code ignored;
    spare_.close(ignored);
    for (;;) {
        tcp::socket waiting(io_);
        beast::error_code ec;
        acceptor_.accept(waiting, ec);
        // The acceptor is non-blocking, so an empty backlog also arrives as an error and ends the
        // loop.
        if (ec) break;
        refuse_busy(waiting);
    }
    spare_.open(tcp::v4(), ignored);
}

// Answers without reading the request. The socket is made non-blocking first, so a client that
// cannot take the text at once loses it instead of stalling the accept loop.
void HttpServer::refuse_busy(tcp::socket& socket) {
    static const std::string kText = "the workbench has too many connections open\n";
    static const std::string kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: " +
        std::to_string(kText.size()) + "\r\nConnection: close\r\n\r\n" + kText;
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(kBusy), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

}  // namespace tovi::cli::ui
