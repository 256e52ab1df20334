// The permission table of `acl`: plain ASCII, so that it lines up in any terminal and code
// page. By data block: who may read, write, increment and decrement; for the trailer, who may
// read and write each of its parts. "A", "B", "A or B" or "never".
#pragma once

#include <string>

#include "access_bits.h"

namespace tovi::cli {

std::string access_table(const AccessCodes& codes);

}  // namespace tovi::cli
