// Who may talk to the workbench. Any program on the machine can reach a loopback port, and any
// web page the person visits can make their browser send requests to it, so every request
// passes these checks before it is routed: exactly one Host, the server's own address (a page
// that rebinds its DNS name to 127.0.0.1 still sends its own name); anything that may change
// the card from the page itself (its Origin); and every API call with a session secret in its
// header (only a code of the address tovi ui printed gives one out). The page's own files hold
// nothing secret and load without a session, as a browser's navigation carries no header.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "session_book.h"

namespace tovi::cli::ui {

// The header every API call carries the tab's session secret in.
constexpr const char* kSessionHeader = "X-Tovi-Session";
constexpr const char* kSessionPath = "/api/session";

// The parts of a request the guards look at; absent headers are empty.
struct RequestFacts {
    std::string_view method;
    std::string_view target;  // path and query
    std::size_t hosts = 0;    // how many Host headers came
    std::string_view host;
    std::string_view origin;
    std::string_view session;  // the session header
};

enum class Admission {
    api,            // an API call of a session
    exchange_code,  // the page trades its address's code for a session
    page,           // one of the page's own files
    refuse,         // 403, whatever the path
};

struct GuardVerdict {
    Admission admission;
    std::string reason;  // why a request was refused
};

GuardVerdict check_request(unsigned short port, const SessionBook& sessions,
                           const RequestFacts& request);

// "http://127.0.0.1:PORT", the page's own origin.
std::string own_origin(unsigned short port);
// "http://127.0.0.1:PORT/#code=CODE": the fragment never leaves the browser.
std::string address_with_code(unsigned short port, const std::string& code);

}  // namespace tovi::cli::ui
