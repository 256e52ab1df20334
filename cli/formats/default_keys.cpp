#include "default_keys.h"

#include "default_keys_text.h"
#include "key_dictionary.h"

namespace tovi::cli {

std::string_view default_key_text() {
    return kDefaultKeyText;
}

std::vector<Key> default_keys() {
    // The shipped file is checked by the tests; an empty list would only mean no defaults.
    auto parsed = read_key_dictionary(default_key_text());
    return parsed ? std::move(*parsed.value) : std::vector<Key>{};
}

}  // namespace tovi::cli
