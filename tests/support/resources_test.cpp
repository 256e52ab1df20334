/*
 * Makes a hundred names in one process and collects them in a set, where a repeat would leave
 * fewer than 100.
 */
#include "resources.h"

#include <gtest/gtest.h>

#include <set>

namespace tovi::test {
namespace {

TEST(Resources, UniqueNamesDifferAndKeepTheirPrefix) {
    std::set<std::string> names;
    for (int i = 0; i < 100; ++i) {
        const std::string name = unique_name("prefix");
        EXPECT_EQ(name.rfind("prefix-", 0), 0u) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 100u);
}

}  // namespace
}  // namespace tovi::test
