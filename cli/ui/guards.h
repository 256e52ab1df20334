// Who may talk to the workbench. Any program on the machine can reach a loopback port, and any
// web page the person visits can make their browser send requests to it, so every request
// passes these checks before it is routed: the Host must be the server's own address (a page
// that rebinds its DNS name to 127.0.0.1 still sends its own name), the session cookie must be
// there (only the address printed at the start gives it out), and anything that may change the
// card must come from the page itself (its Origin).
#pragma once

#include <string>
#include <string_view>

namespace tovi::cli::ui {

struct GuardSettings {
    std::string token;  // the secret in the printed address, and the cookie's value
    unsigned short port = 0;
};

// The parts of a request the guards look at; absent headers are empty.
struct RequestFacts {
    std::string_view method;
    std::string_view target;  // path and query
    std::string_view host;
    std::string_view origin;
    std::string_view cookie;
};

enum class Admission {
    admit,           // a request of the page's session
    exchange_token,  // the printed address: answer with the cookie and a redirect to "/"
    refuse,          // 403, whatever the path
};

struct GuardVerdict {
    Admission admission;
    std::string reason;  // why a request was refused
};

GuardVerdict check_request(const GuardSettings& settings, const RequestFacts& request);

// "http://127.0.0.1:PORT", the page's own origin.
std::string own_origin(unsigned short port);
// The cookie's name carries the port: cookies are not kept apart by port, and two workbenches
// on one machine must not log each other out.
std::string session_cookie_name(unsigned short port);
std::string session_cookie(const GuardSettings& settings);  // a Set-Cookie value

// Compares secrets in a time that depends on their lengths only.
bool same_secret(std::string_view a, std::string_view b);

// 32 random bytes as 64 hex digits.
std::string random_token();

}  // namespace tovi::cli::ui
