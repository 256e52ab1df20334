// The telnet side of an rfc2217:// port, with no I/O: option negotiation (BINARY,
// SUPPRESS-GO-AHEAD, COM-PORT-OPTION), the COM-PORT-OPTION commands the library sends, IAC
// doubling in both directions, and a parser that keeps its place across reads, so that a
// command or subnegotiation split between two TCP segments is taken whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovi::link::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers with the same
// number plus 100.
enum class ComCommand : std::uint8_t {
    signature = 0,
    set_baudrate = 1,
    set_datasize = 2,
    set_parity = 3,
    set_stopsize = 4,
    set_control = 5,
    notify_linestate = 6,
    notify_modemstate = 7,
    flowcontrol_suspend = 8,
    flowcontrol_resume = 9,
    set_linestate_mask = 10,
    set_modemstate_mask = 11,
    purge_data = 12,
};
inline constexpr int kComCommands = 13;
inline constexpr std::uint8_t kServerOffset = 100;

// Values of SET-PARITY and SET-STOPSIZE, and what PURGE-DATA drops at the far end.
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kParityOdd = 2;
inline constexpr std::uint8_t kParityEven = 3;
inline constexpr std::uint8_t kStopOne = 1;
inline constexpr std::uint8_t kStopTwo = 2;
inline constexpr std::uint8_t kPurgeReceived = 1;  // what the device sent, not yet forwarded
inline constexpr std::uint8_t kPurgeBoth = 3;

// The last answer the server gave to one command: how many came, and the value of the last.
struct Answer {
    unsigned count = 0;
    std::uint32_t value = 0;  // baud rate in full, or the one value byte
};

class Codec {
  public:
    // The offers that open the session: WILL COM-PORT-OPTION, WILL and DO BINARY, WILL and
    // DO SUPPRESS-GO-AHEAD.
    std::string start();

    // Network bytes for data bytes: IAC doubled, and CR followed by NUL while the server has
    // not agreed to binary input from us.
    void encode(const void* data, std::size_t size, std::string& out) const;
    // The network bytes of data byte `byte` alone, as encode() would write it.
    std::size_t encoded_size(std::uint8_t byte) const;

    // IAC SB COM-PORT-OPTION command value IAC SE, with IAC doubled inside.
    static std::string command(ComCommand command, std::uint32_t value, int value_bytes);
    static std::string set_baudrate(std::uint32_t rate) {
        return command(ComCommand::set_baudrate, rate, 4);
    }
    static std::string set_datasize(std::uint8_t bits) {
        return command(ComCommand::set_datasize, bits, 1);
    }
    static std::string set_parity(std::uint8_t parity) {
        return command(ComCommand::set_parity, parity, 1);
    }
    static std::string set_stopsize(std::uint8_t stop) {
        return command(ComCommand::set_stopsize, stop, 1);
    }
    static std::string purge_data(std::uint8_t which) {
        return command(ComCommand::purge_data, which, 1);
    }

    // Takes network bytes from the server: data goes to `data`, the replies that negotiation
    // calls for go to `reply` (to be sent back), answers and notifications are recorded or
    // dropped. Keeps a command cut short for the next call.
    void feed(const void* bytes, std::size_t size, std::string& data, std::string& reply);

    // The server agreed to COM-PORT-OPTION (DO), or refused it (DONT, or WONT to our offer).
    bool com_port_accepted() const { return us_[kComPort] == State::yes; }
    bool com_port_refused() const { return com_port_refused_; }
    // The server's answers to the client's command `command`.
    const Answer& answer(ComCommand command) const { return answers_[static_cast<int>(command)]; }

  private:
    enum class State : std::uint8_t { no, asked, yes };
    enum class Parse : std::uint8_t { data, iac, verb, sb, sb_iac, cr };

    void negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply);
    void end_subnegotiation(std::string& reply);
    static bool wanted(std::uint8_t option) {
        return option == kBinary || option == kSuppressGoAhead || option == kComPort;
    }

    State us_[256] = {};    // options on our side (WILL / WONT)
    State them_[256] = {};  // options on the server's side (DO / DONT)
    bool com_port_refused_ = false;
    Parse parse_ = Parse::data;
    std::uint8_t verb_ = 0;
    // A subnegotiation in progress; longer ones than any COM-PORT-OPTION answer are cut.
    static constexpr std::size_t kSbRoom = 64;
    std::uint8_t sb_[kSbRoom] = {};
    std::size_t sb_size_ = 0;
    Answer answers_[kComCommands] = {};
};

}  // namespace tovi::link::telnet
