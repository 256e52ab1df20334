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
#include <optional>

#include "page_assets.h"

namespace tovi::cli::ui {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Response = http::response<http::string_body>;

constexpr auto kIdle = std::chrono::seconds(60);
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr std::size_t kMostHeader = 8 * 1024;
constexpr std::size_t kMostPendingEvents = 2000;

// The page's scripts and styles come from the server itself; nothing is fetched elsewhere, and
// no other site may frame the page.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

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
    explicit EventSession(beast::tcp_stream stream)
        : stream_(std::move(stream)), timer_(stream_.get_executor()) {}

    void start(EventHub& hub) {
        stream_.expires_never();
        Response head{http::status::ok, 11};
        set_common_headers(head);
        head.set(http::field::content_type, "text/event-stream");
        head.set(http::field::connection, "close");
        std::string text;
        for (const auto& field : head) {
            text += std::string(field.name_string()) + ": " + std::string(field.value()) + "\r\n";
        }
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
            if (self->queue_.size() == 1) self->write_next();
        });
    }

  private:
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

    void keep_alive() {
        timer_.expires_after(kKeepAlive);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_) return;
            self->queue_.push_back(": still here\n\n");
            if (self->queue_.size() == 1) self->write_next();
            self->keep_alive();
        });
    }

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
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, HttpServer& server) : stream_(std::move(socket)), server_(server) {}

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
    }

  private:
    void read_header() {
        parser_.emplace();
        parser_->header_limit(kMostHeader);
        parser_->body_limit(kMostBody);
        stream_.expires_after(kIdle);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->on_header(ec);
                                });
    }

    void on_header(beast::error_code ec) {
        if (ec == http::error::header_limit) {
            return send(text_response(431, "request header too large", 11), false);
        }
        // A declared length above the limit ends the read of the header: it is whole, though.
        const bool too_long = ec == http::error::body_limit;
        if (ec && !too_long) return close();
        const auto& request = parser_->get();
        const RequestFacts facts{
            view(request.method_string()), view(request.target()), view(request[http::field::host]),
            view(request[http::field::origin]), view(request[http::field::cookie])};
        const GuardVerdict verdict = check_request(server_.settings(), facts);
        const unsigned version = request.version();
        if (verdict.admission == Admission::refuse) {
            // The body (if any) is never read: the connection ends with the answer.
            return send(text_response(403, "refused: " + verdict.reason, version), false);
        }
        if (verdict.admission == Admission::exchange_token) {
            Response response = text_response(303, "to the workbench", version);
            response.set(http::field::set_cookie, session_cookie(server_.settings()));
            response.set(http::field::location, "/");
            return send(std::move(response), false);
        }
        if (too_long) return send(text_response(413, "the body is too large", version), false);
        if (parser_->is_done()) return route();
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec == http::error::body_limit) {
                                 return self->send(text_response(413, "the body is too large", 11),
                                                   false);
                             }
                             if (ec) return self->close();
                             self->route();
                         });
    }

    void route() {
        http::request<http::string_body> request = parser_->release();
        const std::string target(request.target());
        const std::size_t question = target.find('?');
        const std::string path = target.substr(0, question);
        const unsigned version = request.version();
        const bool keep = request.keep_alive();
        const auto method = request.method();
        if (method != http::verb::get && method != http::verb::post && method != http::verb::head) {
            return send(text_response(405, "method not allowed", version), keep);
        }
        if (path == "/api/events" && method == http::verb::get) {
            auto events = std::make_shared<EventSession>(std::move(stream_));
            return events->start(server_.events());
        }
        if (path.rfind("/api/", 0) == 0) {
            ApiRequest api{std::string(request.method_string()), path,
                           question == std::string::npos ? std::map<std::string, std::string>{}
                                                         : parse_query(target.substr(question + 1)),
                           std::move(request.body())};
            server_.api()(api, [self = shared_from_this(), version, keep](ApiResponse reply) {
                net::post(self->stream_.get_executor(),
                          [self, version, keep, reply = std::move(reply)]() mutable {
                              self->send(api_response(std::move(reply), version), keep);
                          });
            });
            return;
        }
        if (method == http::verb::post) return send(text_response(405, "not here", version), keep);
        const PageAsset* asset = find_page_asset(path == "/" ? "/index.html" : path);
        if (!asset) return send(text_response(404, "not part of the workbench", version), keep);
        Response response{http::status::ok, version};
        set_common_headers(response);
        response.set(http::field::content_type, std::string(asset->content_type));
        response.body().assign(reinterpret_cast<const char*>(asset->data), asset->size);
        response.prepare_payload();
        if (method == http::verb::head) response.body().clear();
        send(std::move(response), keep);
    }

    static Response api_response(ApiResponse reply, unsigned version) {
        Response response{static_cast<http::status>(reply.status), version};
        set_common_headers(response);
        response.set(http::field::content_type, reply.content_type);
        if (!reply.download_name.empty()) {
            response.set(http::field::content_disposition,
                         "attachment; filename=\"" + reply.download_name + "\"");
        }
        response.body() = std::move(reply.body);
        response.prepare_payload();
        return response;
    }

    void send(Response response, bool keep_alive) {
        response.keep_alive(keep_alive);
        auto message = std::make_shared<Response>(std::move(response));
        http::async_write(stream_, *message,
                          [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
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
        stream_.expires_after(std::chrono::seconds(5));
        linger();
    }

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
};

}  // namespace

HttpServer::HttpServer(net::io_context& io, unsigned short port, std::string token, ApiHandler api,
                       EventHub& events)
    : io_(io), acceptor_(io), api_(std::move(api)), events_(events) {
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    settings_.token = std::move(token);
    settings_.port = acceptor_.local_endpoint().port();
    accept();
}

std::string HttpServer::address() const {
    return own_origin(settings_.port) + "/?token=" + settings_.token;
}

void HttpServer::stop() {
    beast::error_code ignored;
    acceptor_.close(ignored);
}

void HttpServer::accept() {
    acceptor_.async_accept(net::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) return;  // closed by stop()
        std::make_shared<Session>(std::move(socket), *this)->start();
        accept();
    });
}

}  // namespace tovi::cli::ui
