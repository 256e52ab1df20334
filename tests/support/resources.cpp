/*
 * Builds names from the process id, an atomic count within the process and a random number drawn
 * once per process.
 */
#include "resources.h"

#include <unistd.h>

#include <atomic>
#include <random>

namespace tovi::test {

std::string unique_name(const std::string& prefix) {
    static std::atomic<unsigned> count{0};
    static const unsigned random = std::random_device{}();
    return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(count++) + "-" +
           std::to_string(random);
}

}  // namespace tovi::test
