#include "session_book.h"

#include <cstdint>
#include <random>

namespace tovi::cli::ui {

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

SessionBook::SessionBook(std::function<std::string()> random, Clock::duration code_life)
    : random_(std::move(random)), code_life_(code_life) {}

std::string SessionBook::new_code(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    codes_.push_back({random_(), now + code_life_});
    if (codes_.size() > kMostCodes) codes_.pop_front();
    return codes_.back().text;
}

std::optional<std::string> SessionBook::exchange(std::string_view code, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every entry is compared, so the time taken tells nothing about which one matched.
    auto found = codes_.end();
    for (auto it = codes_.begin(); it != codes_.end(); ++it) {
        if (same_secret(it->text, code)) found = it;
    }
    if (found == codes_.end()) return std::nullopt;
    const bool fresh = now < found->expires;
    codes_.erase(found);
    if (!fresh) return std::nullopt;
    sessions_.push_back(random_());
    if (sessions_.size() > kMostSessions) sessions_.pop_front();
    return sessions_.back();
}

bool SessionBook::admits(std::string_view secret) const {
    if (secret.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    bool known = false;
    for (const std::string& session : sessions_) known |= same_secret(session, secret);
    return known;
}

}  // namespace tovi::cli::ui
