#include "request_fields.h"

#include <charconv>

#include "arguments.h"
#include "failure.h"

namespace tovi::cli::ui {

Json parse_body(const std::string& body) {
    Json document = Json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        throw UsageError("the request's body is not a JSON object");
    }
    return document;
}

std::string typed_field(const Json& body, const char* name) {
    const auto found = body.find(name);
    if (found == body.end()) throw UsageError(std::string(name) + ": missing");
    if (found->is_number_unsigned()) return std::to_string(found->get<std::uint64_t>());
    if (found->is_number_integer()) return std::to_string(found->get<std::int64_t>());
    if (found->is_string()) return found->get<std::string>();
    throw UsageError(std::string(name) + ": a whole number, not " + found->dump());
}

int number_field(const Json& body, const char* name, int low, int high) {
    const auto found = body.find(name);
    if (found == body.end() || !found->is_number_integer() || *found < low || *found > high) {
        throw UsageError(std::string(name) + ": a whole number from " + std::to_string(low) +
                         " to " + std::to_string(high));
    }
    return found->get<int>();
}

std::string text_field(const Json& body, const char* name, const char* fallback) {
    const auto found = body.find(name);
    if (found == body.end() || found->is_null()) {
        if (fallback) return fallback;
        throw UsageError(std::string(name) + ": missing");
    }
    if (!found->is_string()) throw UsageError(std::string(name) + ": a text");
    return found->get<std::string>();
}

bool flag_field(const Json& body, const char* name) {
    const auto found = body.find(name);
    return found != body.end() && found->is_boolean() && found->get<bool>();
}

KeyType key_type_field(const Json& body) {
    const std::string type = text_field(body, "key_type", "A");
    if (type == "A" || type == "a") return KeyType::a;
    if (type == "B" || type == "b") return KeyType::b;
    throw UsageError("key_type: A or B");
}

Key key_field(const Json& body) {
    return parse_key(text_field(body, "key", kTransportKey), "key");
}

std::optional<Key> optional_key(const Json& body, const char* name) {
    const std::string text = text_field(body, name, "");
    if (text.empty()) return std::nullopt;
    return parse_key(text, name);
}

std::uint64_t log_after_field(const ApiRequest& request) {
    const auto found = request.query.find("log_after");
    if (found == request.query.end()) return 0;
    const std::string& text = found->second;
    std::uint64_t after = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), after);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw UsageError("log_after \"" + text + "\": the \"seq\" of a log entry (0 or more)");
    }
    return after;
}

}  // namespace tovi::cli::ui
