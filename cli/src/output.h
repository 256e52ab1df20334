// Data goes to standard output (text, or JSON with --json); messages go to standard error.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tovi::cli {

using Json = nlohmann::ordered_json;

class Output {
  public:
    bool json = false;
    bool quiet = false;  // -q: notes are left out, errors never

    // Prints the JSON document with --json, the text otherwise.
    void result(const Json& document, const std::string& text) const;
    void text(const std::string& text) const;
    // "tovi: ..." on standard error: errors and warnings, always shown.
    void message(const std::string& text) const;
    // "tovi: ..." on standard error unless -q: what the tool did or assumed.
    void note(const std::string& text) const;
    // Whether a result reached standard output already.
    bool printed() const { return printed_; }

  private:
    mutable bool printed_ = false;
};

}  // namespace tovi::cli
