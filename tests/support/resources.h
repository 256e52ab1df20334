// Names that tests running side by side must not share, made at run time. TCP ports come from
// free_tcp_port.h; COM numbers and other values fixed at configure time from resources.cmake.
#pragma once

#include <string>

namespace tovi::test {

// `prefix` with the process id, a count and a random part: no other test makes the same name.
std::string unique_name(const std::string& prefix);

}  // namespace tovi::test
