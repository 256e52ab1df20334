// The fields of the page's JSON requests, read as the command line reads its arguments: a
// field of the wrong kind or out of its range is a UsageError (a 400 for the page).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "card_image.h"
#include "card_session.h"
#include "event_hub.h"
#include "http_types.h"

namespace tovi::cli::ui {

Json parse_body(const std::string& body);

// A number the page sends, as the text the command line's parsers take ("4", "0x3F"). The
// whole number goes on, so that the parser refuses what is out of range whatever its size
// (4294967300 is not block 4).
std::string typed_field(const Json& body, const char* name);
int number_field(const Json& body, const char* name, int low, int high);
std::string text_field(const Json& body, const char* name, const char* fallback = nullptr);
bool flag_field(const Json& body, const char* name);
KeyType key_type_field(const Json& body);
Key key_field(const Json& body);  // "key", the transport key when absent
std::optional<Key> optional_key(const Json& body, const char* name);

// `?log_after=N` of /api/state: only the log entries after "seq" N; 0 (all kept) when absent.
std::uint64_t log_after_field(const ApiRequest& request);

}  // namespace tovi::cli::ui
