// SPDX-License-Identifier: MIT
// parport list on fake /proc and /dev trees: what it finds, and its text and JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/proctree.h"
#include "support/tempdir.h"
#include "tools/listing.h"

namespace {

using namespace parport;
using testing_support::ProcTree;
using testing_support::TempDir;

// Two ports, neither at 0x378: parport0 at 0x278, held by the printer driver, whose node this
// user may open; parport1 on a card at 0xd010, whose node is missing (ppdev not loaded).
class ListTwoPorts : public ::testing::Test {
protected:
    ListTwoPorts() {
        proc.addPort(0, "632\t1656\n", "PCSPP,TRISTATE,EPP\n", "lp0\n");
        proc.addPort(1, "53264\n", "PCSPP\n", "none\n");
        std::ofstream(dev.file("parport0")) << "";
        std::filesystem::permissions(dev.file("parport0"), std::filesystem::perms(0600));
    }
    std::string node(int n) const { return dev.file("parport" + std::to_string(n)); }
    ProcTree proc;
    TempDir dev;
};

TEST_F(ListTwoPorts, TextSaysEachPortAndThatAutoWillNotChoose) {
    const auto ports = portlib::listPorts(proc.root(), dev.path().string());
    EXPECT_EQ(listText(ports),
              "parport0: base 0x278, 0x678, device " + node(0) +
                  "\n"
                  "  access:  you may open it\n"
                  "  modes:   PCSPP,TRISTATE,EPP\n"
                  "  held by: lp0\n"
                  "  choose:  INPOUT32_DEVICE=ppdev:" +
                  node(0) +
                  "\n"
                  "parport1: base 0xd010, device " +
                  node(1) +
                  "\n"
                  "  access:  you may not open it: No such file or directory; load the ppdev "
                  "driver (sudo modprobe ppdev)\n"
                  "  modes:   PCSPP\n"
                  "  held by: nobody\n"
                  "  choose:  INPOUT32_DEVICE=ppdev:" +
                  node(1) +
                  "\n"
                  "auto uses none of them: there are several and none at 0x378; choose one with "
                  "its INPOUT32_DEVICE value\n");
}

TEST_F(ListTwoPorts, JsonHasTheSameKeysForEveryPort) {
    const auto ports = portlib::listPorts(proc.root(), dev.path().string());
    EXPECT_EQ(listJson(ports),
              "[\n"
              "  {\"number\": 0, \"name\": \"parport0\", \"base\": 632, \"bases\": [632, 1656], "
              "\"device\": \"" +
                  node(0) +
                  "\", \"may_open\": true, \"problem\": null, \"modes\": [\"PCSPP\", "
                  "\"TRISTATE\", \"EPP\"], \"held_by\": \"lp0\", \"auto\": false, \"setting\": "
                  "\"ppdev:" +
                  node(0) +
                  "\"},\n"
                  "  {\"number\": 1, \"name\": \"parport1\", \"base\": 53264, \"bases\": [53264], "
                  "\"device\": \"" +
                  node(1) +
                  "\", \"may_open\": false, \"problem\": \"No such file or directory; load the "
                  "ppdev driver (sudo modprobe ppdev)\", \"modes\": [\"PCSPP\"], \"held_by\": "
                  "null, \"auto\": false, \"setting\": \"ppdev:" +
                  node(1) + "\"}\n]\n");
}

TEST_F(ListTwoPorts, TheOnlyPortOrTheOneAt0x378IsAutos) {
    std::filesystem::remove_all(proc.folder() / "parport0");
    auto ports = portlib::listPorts(proc.root(), dev.path().string());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_TRUE(ports[0].usedByAuto);
    EXPECT_TRUE(listText(ports).ends_with("auto uses parport1 for I/O addresses 0x378 to 0x37a\n"));
    EXPECT_NE(listJson(ports).find("\"auto\": true"), std::string::npos);

    proc.addPort(2, "888\n");
    ports = portlib::listPorts(proc.root(), dev.path().string());
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_FALSE(ports[0].usedByAuto);
    EXPECT_TRUE(ports[1].usedByAuto);
}

TEST(ListNoPort, EmptyTextAndAnEmptyArray) {
    TempDir empty;
    const auto ports = portlib::listPorts(empty.path().string(), "/dev");
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(listText(ports), "");
    EXPECT_EQ(listJson(ports), "[]\n");
}

TEST(JsonString, EscapesWhatJsonMustAndKeepsUtf8) {
    struct Case {
        std::string text, json;
    };
    for (const Case& c :
         {Case{"lp0", "\"lp0\""}, Case{"a\"b\\c", "\"a\\\"b\\\\c\""},
          Case{"one\ntwo\tthree\r", "\"one\\ntwo\\tthree\\r\""},
          Case{std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
          Case{std::string("\0x", 2), "\"\\u0000x\""}, Case{"puerto ñ €", "\"puerto ñ €\""},
          Case{"\xff", "\"\\ufffd\""},                         // not UTF-8
          Case{"\xc3", "\"\\ufffd\""},                         // cut short
          Case{"\xc0\xaf", "\"\\ufffd\\ufffd\""},              // overlong
          Case{"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""}})  // a surrogate
        EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

}  // namespace
