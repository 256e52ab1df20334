// The workbench's HTTP server on a short idle limit: a job that takes longer than the limit
// still gets its whole answer out, one that takes many writes too, and the connection serves
// the next request; a connection that sends nothing is still dropped.
#include "http_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovi::cli::ui {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// The limit also bounds the answer's writes, so it stays generous for a loaded machine
// under a sanitizer.
constexpr auto kLimit = 5s;
constexpr auto kSlowJob = 6s;  // the limit runs out a second before the answer
constexpr auto kClientPatience = 30s;
// Far more than the first write to a loopback socket takes (the client's receive buffer is
// kept small), so that the answer needs several writes and a limit that ran out during the
// job cuts it short.
constexpr std::size_t kAnswerPadding = 4 * 1024 * 1024;
constexpr int kClientReceiveBuffer = 64 * 1024;

std::string answer_for(const std::string& path) {
    return "{\"path\": \"" + path + "\", \"padding\": \"" + std::string(kAnswerPadding, 'x') +
           "\"}";
}

// The server on its own thread, with an API whose /api/slow answers after kSlowJob from a
// thread of its own, as the workbench's reader threads do.
class SlowServer {
  public:
    SlowServer()
        : sessions_([this] { return "token" + std::to_string(++tokens_); }),
          server_(
              io_, 0, sessions_,
              [this](const ApiRequest& request, Reply reply) { answer(request, std::move(reply)); },
              events_, kLimit) {
        secret_ = sessions_.exchange(sessions_.new_code()).value();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~SlowServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& job : jobs_) job.join();
        }
        server_.stop();
        io_.stop();
        thread_.join();
    }
    unsigned short port() const { return server_.port(); }
    const std::string& secret() const { return secret_; }

  private:
    void answer(const ApiRequest& request, Reply reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.emplace_back([path = request.path, reply = std::move(reply)] {
            std::this_thread::sleep_for(kSlowJob);
            reply(ApiResponse{200, "application/json", answer_for(path), {}});
        });
    }

    int tokens_ = 0;
    net::io_context io_;
    EventHub events_;
    SessionBook sessions_;
    HttpServer server_;
    std::string secret_;
    std::mutex mutex_;
    std::vector<std::thread> jobs_;
    std::thread thread_;
};

// A client whose every step has kClientPatience, far beyond what the server should take.
class Client {
  public:
    explicit Client(unsigned short port) : stream_(io_) {
        stream_.socket().open(tcp::v4());
        stream_.socket().set_option(net::socket_base::receive_buffer_size(kClientReceiveBuffer));
        stream_.expires_after(kClientPatience);
        stream_.async_connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port),
                              [this](beast::error_code ec) { error_ = ec; });
        run();
    }
    beast::error_code error() const { return error_; }

    void send_get(const std::string& path, unsigned short port, const std::string& secret) {
        request_ = {http::verb::get, path, 11};
        request_.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        request_.set(kSessionHeader, secret);
        request_.keep_alive(true);
        stream_.expires_after(kClientPatience);
        http::async_write(stream_, request_,
                          [this](beast::error_code ec, std::size_t) { error_ = ec; });
        run();
    }
    std::optional<http::response<http::string_body>> read_answer() {
        http::response_parser<http::string_body> parser;
        parser.body_limit(2 * kAnswerPadding);
        stream_.expires_after(kClientPatience);
        http::async_read(stream_, buffer_, parser,
                         [this](beast::error_code ec, std::size_t) { error_ = ec; });
        run();
        if (error_) return std::nullopt;
        return parser.release();
    }
    // Waits for the server to end the connection: true when it did (rather than the client
    // giving up).
    bool closed_by_server() {
        stream_.expires_after(kClientPatience);
        stream_.async_read_some(net::buffer(scratch_),
                                [this](beast::error_code ec, std::size_t) { error_ = ec; });
        run();
        return error_ == net::error::eof || error_ == net::error::connection_reset;
    }

  private:
    void run() {
        io_.restart();
        io_.run();
    }

    net::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    http::request<http::empty_body> request_;
    char scratch_[64] = {};
    beast::error_code error_;
};

TEST(HttpServer, AnAnswerThatTakesLongerThanTheIdleLimitArrivesAndTheConnectionGoesOn) {
    SlowServer server;
    Client client(server.port());
    ASSERT_FALSE(client.error()) << client.error().message();
    for (const std::string path : {"/api/slow", "/api/slow-again"}) {
        client.send_get(path, server.port(), server.secret());
        ASSERT_FALSE(client.error()) << client.error().message();
        const auto answer = client.read_answer();
        ASSERT_TRUE(answer) << path << ": no answer: " << client.error().message();
        EXPECT_EQ(answer->result_int(), 200);
        EXPECT_TRUE(answer->body() == answer_for(path))
            << path << ": an answer of " << answer->body().size() << " bytes";
    }
}

TEST(HttpServer, AConnectionThatSendsNothingIsStillDroppedAfterTheIdleLimit) {
    SlowServer server;
    Client client(server.port());
    ASSERT_FALSE(client.error()) << client.error().message();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.closed_by_server()) << client.error().message();
    EXPECT_GE(std::chrono::steady_clock::now() - started, kLimit);
}

}  // namespace
}  // namespace tovi::cli::ui
