// SPDX-License-Identifier: MIT
// A list in one line: the separator between two items and nowhere else, an empty item kept in its
// place, each item as the caller shows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hexaddress.h"
#include "libinpout32/joined.h"

namespace {

using portlib::joined;

TEST(Joined, PutsTheSeparatorBetweenTwoItemsOnly) {
    struct Case {
        std::vector<std::string> items;
        const char* separator;
        std::string text;
    };
    for (const Case& c : {
             Case{{}, ", ", ""},
             Case{{"EPP"}, ",", "EPP"},
             Case{{"PCSPP", "TRISTATE", "EPP"}, ",", "PCSPP,TRISTATE,EPP"},
             Case{{"a", "b"}, "; ", "a; b"},
             Case{{"", "b", ""}, ",", ",b,"},  // an empty item still has its place
         })
        EXPECT_EQ(joined(c.items, c.separator), c.text) << c.text;
}

TEST(Joined, ShowsEachItemAsTheCallerSays) {
    const std::vector<std::uint16_t> bases = {0x378, 0x278, 0x3BC};
    EXPECT_EQ(joined(bases, ", ", portlib::hexAddress), "0x378, 0x278, 0x3bc");
    EXPECT_EQ(joined(bases, " ", [](std::uint16_t base) { return std::to_string(base); }),
              "888 632 956");
}

}  // namespace
