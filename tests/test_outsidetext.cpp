// SPDX-License-Identifier: MIT
// Text from outside as it is shown: every control character, of both ranges, and every byte that
// is not well-formed UTF-8 escaped; everything else as it came. And the last line of what a
// program said, shown so.
#include <gtest/gtest.h>

#include <string>

#include "libinpout32/outsidetext.h"

namespace {

using portlib::shownText;

TEST(ShownText, EscapesControlsAndBrokenUtf8AndKeepsTheRest) {
    struct Case {
        std::string text, shown;
    };
    for (const Case& c : {
             Case{"puerto ñ € 𝄞 \\ ok", "puerto ñ € 𝄞 \\ ok"},
             Case{"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},  // ESC sequences
             Case{std::string("a\0b\tc\nd\x7f", 8), "a\\x00b\\x09c\\x0ad\\x7f"},
             Case{"\xc2\x9b"
                  "31m \xc2\x80 \xc2\x9f \xc2\xa0",
                  "\\u009b31m \\u0080 \\u009f \xc2\xa0"},
             Case{"\x9b"
                  "31m",
                  "\\x9b31m"},                         // the 8-bit CSI as a bare byte
             Case{"\xff\xc3", "\\xff\\xc3"},           // not UTF-8; cut short
             Case{"\xc0\x9b", "\\xc0\\x9b"},           // an overlong ESC-like byte
             Case{"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
         })
        EXPECT_EQ(shownText(c.text), c.shown) << c.text;
}

TEST(ShownText, IsCutAtACharacterWithinTheLimit) {
    EXPECT_EQ(shownText("abcdef", 6), "abcdef");
    EXPECT_EQ(shownText("abcdefg", 6), "abc...");
    // Neither an escape nor a character of several bytes is split.
    EXPECT_EQ(shownText("ab\x1b"
                        "cdef",
                        7),
              "ab...");
    EXPECT_EQ(shownText("ab€cdef", 8), "ab€...");
    EXPECT_EQ(shownText("ab€cdef", 7), "ab...");
    EXPECT_EQ(shownText("abñcdef", 5), "ab...");
}

TEST(LastLine, IsShownEscaped) {
    EXPECT_EQ(portlib::lastLine("first\r\nsecond\x1b[31m line\xc2\x9b"
                                "0m\r\n\n \x07 \n"),
              "second\\x1b[31m line\\u009b0m");
    EXPECT_EQ(portlib::lastLine(""), "");
    EXPECT_EQ(portlib::lastLine(std::string(400, 'x')), std::string(297, 'x') + "...");
}

}  // namespace
