#include "guards.h"

#include <cstdint>
#include <random>

namespace tovi::cli::ui {
namespace {

bool changes_state(std::string_view method) {
    return method != "GET" && method != "HEAD";
}

std::string_view path_of(std::string_view target) {
    return target.substr(0, target.find('?'));
}

// The value of `name` in a query string, or in a Cookie header when `separator` is ';'.
std::string_view find_pair(std::string_view text, std::string_view name, char separator) {
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        std::string_view pair = text.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=') {
            return pair.substr(name.size() + 1);
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

}  // namespace

std::string own_origin(unsigned short port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

std::string session_cookie_name(unsigned short port) {
    return "tovi_session_" + std::to_string(port);
}

std::string session_cookie(const GuardSettings& settings) {
    return session_cookie_name(settings.port) + "=" + settings.token +
           "; HttpOnly; SameSite=Strict; Path=/";
}

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

std::string random_token() {
    std::random_device source;  // the system's generator (urandom, or rand_s on Windows)
    static const char* kDigits = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t word = source();
        for (int shift = 0; shift < 32; shift += 4) token += kDigits[(word >> shift) & 0x0F];
    }
    return token;
}

GuardVerdict check_request(const GuardSettings& settings, const RequestFacts& request) {
    const std::string origin = own_origin(settings.port);
    if (request.host != origin.substr(7)) {
        return {Admission::refuse, "the Host header is not this server's loopback address"};
    }
    if (!request.origin.empty() && request.origin != origin) {
        return {Admission::refuse, "the request comes from another origin"};
    }
    if (changes_state(request.method) && request.origin.empty()) {
        return {Admission::refuse, "a request that changes anything must carry the page's Origin"};
    }
    const std::string_view cookie =
        find_pair(request.cookie, session_cookie_name(settings.port), ';');
    if (!cookie.empty() && same_secret(cookie, settings.token)) return {Admission::admit, ""};
    const std::size_t query = request.target.find('?');
    if (request.method == "GET" && path_of(request.target) == "/" &&
        query != std::string_view::npos) {
        const std::string_view token = find_pair(request.target.substr(query + 1), "token", '&');
        if (!token.empty() && same_secret(token, settings.token)) {
            return {Admission::exchange_token, ""};
        }
    }
    return {Admission::refuse, "no session: open the address that tovi ui printed"};
}

}  // namespace tovi::cli::ui
