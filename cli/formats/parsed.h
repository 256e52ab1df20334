// The result of reading untrusted text: a value, or a message that says where it went wrong.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tovi::cli {

template <class T>
struct Parsed {
    std::optional<T> value;
    std::string error;

    static Parsed ok(T v) { return Parsed{std::move(v), {}}; }
    static Parsed fail(std::string message) { return Parsed{std::nullopt, std::move(message)}; }
    explicit operator bool() const { return value.has_value(); }
};

}  // namespace tovi::cli
