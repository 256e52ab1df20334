// The library's access-condition report is code page 936 text; terminals want UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tovi::cli {

// ASCII stays; the report's two wide characters, EM DASH (A1 AA) and FULLWIDTH COLON (A3 BA),
// become U+2014 and U+FF1A; any other byte above 0x7F becomes U+FFFD, as a pair when it leads
// a two-byte character of the code page.
std::string cp936_report_to_utf8(std::string_view report);

}  // namespace tovi::cli
