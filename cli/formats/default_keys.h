// The default key dictionary that ships with tovi (cli/keys/default.keys, installed beside the
// tool), embedded in the binary so that it works without installation.
#pragma once

#include <string_view>
#include <vector>

#include "card_image.h"

namespace tovi::cli {

// The embedded file, as shipped.
std::string_view default_key_text();
// Its keys in file order.
std::vector<Key> default_keys();

}  // namespace tovi::cli
