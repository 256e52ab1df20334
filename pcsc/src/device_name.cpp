/*
 * Splits a name at its last ":baud=" into port and rate, so the port may itself hold colons;
 * without that suffix the whole text is the port and the default rate stands.
 */
#include "device_name.h"

#include <cctype>

namespace tovi::pcsc {
namespace {

constexpr char kBaudSuffix[] = ":baud=";
constexpr long kMaxBaud = 4000000;

}  // namespace

std::optional<DeviceName> parse_device_name(const std::string& text) {
    DeviceName name;
    const auto suffix = text.rfind(kBaudSuffix);
    if (suffix == std::string::npos) {
        name.port = text;
    } else {
        const std::string digits = text.substr(suffix + sizeof kBaudSuffix - 1);
        // Seven digits reach 9999999 at most, so the sum below cannot overflow a long.
        if (digits.empty() || digits.size() > 7) return std::nullopt;
        long rate = 0;
        for (const char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            rate = rate * 10 + (c - '0');
        }
        if (rate < 1 || rate > kMaxBaud) return std::nullopt;
        name.port = text.substr(0, suffix);
        name.baud = static_cast<int>(rate);
    }
    if (name.port.empty()) return std::nullopt;
    return name;
}

}  // namespace tovi::pcsc
