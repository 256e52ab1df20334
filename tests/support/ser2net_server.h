// A real ser2net, started by a test with a configuration of its own: one connection per serial
// device, each from a loopback TCP port of its own (from free_tcp_port), raw or telnet with
// RFC 2217, tuned for the reader's reply rules or left at ser2net's defaults.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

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
    // One ser2net serving every device of `devices`, each on its own port.
    Ser2net(std::string program, std::vector<std::string> devices, Ser2netMode mode,
            Ser2netTuning tuning = Ser2netTuning::prompt, int baud = 9600);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    int port(std::size_t device = 0) const { return ports_.at(device); }
    // The port name the library takes: "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
    std::string name(std::size_t device = 0) const;

    // SIGTERM and wait: connections drop at once. start() brings it back on the same port.
    void stop();
    void start();
    bool running() const { return pid_ > 0; }

  private:
    void write_config() const;
    bool listening() const;

    std::string program_;
    std::vector<std::string> devices_;
    Ser2netMode mode_;
    Ser2netTuning tuning_;
    int baud_;
    std::string folder_;
    std::vector<int> ports_;
    pid_t pid_ = -1;
};

}  // namespace tovi::test
