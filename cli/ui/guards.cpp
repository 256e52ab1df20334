/*
 * Judges one request from its facts alone, in a fixed order: Host, then Origin, then path and
 * session. The first check that fails decides the answer. A request that passes leaves with the
 * kind of route it may take, and only a refusal carries a reason.
 */
#include "guards.h"

namespace tovi::cli::ui {
namespace {

bool changes_state(std::string_view method) {
    return method != "GET" && method != "HEAD";
}

std::string_view path_of(std::string_view target) {
    return target.substr(0, target.find('?'));
}

}  // namespace

std::string own_origin(unsigned short port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

std::string address_with_code(unsigned short port, const std::string& code) {
    return own_origin(port) + "/#code=" + code;
}

GuardVerdict check_request(unsigned short port, const SessionBook& sessions,
                           const RequestFacts& request) {
    const std::string origin = own_origin(port);
    if (request.hosts != 1 || request.host != origin.substr(7)) {
        return {Admission::refuse, "the Host header is not this server's loopback address"};
    }
    if (!request.origin.empty() && request.origin != origin) {
        return {Admission::refuse, "the request comes from another origin"};
    }
    if (changes_state(request.method) && request.origin.empty()) {
        return {Admission::refuse, "a request that changes anything must carry the page's Origin"};
    }
    const std::string_view path = path_of(request.target);
    // Comes before the session check, since a page trading its code has no session yet; its Origin
    // has been checked by now.
    if (path == kSessionPath && request.method == "POST") return {Admission::exchange_code, ""};
    if (path.rfind("/api/", 0) == 0 || path == "/api") {
        if (sessions.admits(request.session)) return {Admission::api, ""};
        return {Admission::refuse,
                "no session: open the address that tovi ui printed (press Enter where it runs "
                "for a new one)"};
    }
    if (request.method != "GET" && request.method != "HEAD") {
        return {Admission::refuse, "the page's files are only read"};
    }
    return {Admission::page, ""};
}

}  // namespace tovi::cli::ui
