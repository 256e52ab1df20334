// A real ser2net, started by a test with a configuration of its own: one connection from a
// loopback TCP port (from free_tcp_port) to one serial device, raw or telnet with RFC 2217,
// tuned for the reader's reply rules or left at ser2net's defaults.
#pragma once

#include <sys/types.h>

#include <string>

namespace tovi::test {

enum class Ser2netMode { raw, rfc2217 };
enum class Ser2netTuning {
    prompt,   // tcp(nodelay) and chardelay off: characters forwarded as they come
    defaults  // ser2net's own: chardelay on, Nagle on
};

class Ser2net {
  public:
    // Starts ser2net (`program`) serving `device` at `baud`; throws std::runtime_error when it
    // does not come up listening within a few seconds.
    Ser2net(std::string program, std::string device, Ser2netMode mode,
            Ser2netTuning tuning = Ser2netTuning::prompt, int baud = 9600);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    int port() const { return port_; }
    // The port name the library takes: "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
    std::string name() const;

    // SIGTERM and wait: connections drop at once. start() brings it back on the same port.
    void stop();
    void start();
    bool running() const { return pid_ > 0; }

  private:
    void write_config() const;
    bool listening() const;

    std::string program_;
    std::string device_;
    Ser2netMode mode_;
    Ser2netTuning tuning_;
    int baud_;
    std::string folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace tovi::test
