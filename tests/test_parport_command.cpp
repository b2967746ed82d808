// SPDX-License-Identifier: MIT
// The parport tool's command line, parsed without a port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libinpout32/device.h"
#include "support/errors.h"
#include "tools/command.h"

namespace {

using parport::Command;
using parport::parseCommand;
using portlib::parseNumber;

// A leading zero does not mean octal, so "0888" is 888. The digits must fill the whole text: a
// sign, a space on either side or a trailing letter refuses it, as does a prefix with nothing
// after it. The limit itself is accepted, 65535 but not 65536. The last row is too large for 64
// bits and must be refused, not wrapped round to a small number.
TEST(ParseNumber, DecimalOrHexAfter0xWithinTheLimit) {
    struct Case {
        const char* text;
        std::optional<unsigned> value;
    };
    for (const Case c : {Case{"888", 888}, Case{"0x378", 0x378}, Case{"0X37a", 0x37A}, Case{"0", 0},
                         Case{"0888", 888}, Case{"65535", 65535}, Case{"0xffff", 0xFFFF},
                         Case{"65536", {}}, Case{"0x10000", {}}, Case{"", {}}, Case{"0x", {}},
                         Case{"-1", {}}, Case{"+5", {}}, Case{" 5", {}}, Case{"5 ", {}},
                         Case{"12a", {}}, Case{"0x0x5", {}}, Case{"99999999999999999999", {}}})
        EXPECT_EQ(parseNumber(c.text, 0xFFFF), c.value) << '"' << c.text << '"';
    EXPECT_EQ(parseNumber("255", 255), 255u);
    EXPECT_EQ(parseNumber("256", 255), std::nullopt);
}

// --help ends with the values of INPOUT32_DEVICE, wrapped as the rest of it is.
TEST(Usage, EndsWithTheDeviceForms) {
    const std::string usage = parport::usage();
    const std::string forms =
        "its access token; parport web --help tells its options.\n"
        "INPOUT32_DEVICE chooses the port: auto (the default: ppdev, then direct I/O), ppdev,\n"
        "ppdev:/dev/parportN, direct, direct:0xBASE, gpio:pi (a Raspberry Pi's header),\n"
        "gpio:CHIP:L0,...,L7, gpio:N0,...,N7 (eight GPIO lines, by offset or name, and\n"
        ":S3,...,S7 for five inputs), sim (the simulated port), sim:PATH or\n"
        "ssh:[USER@]HOST[:DEVICE] (the port DEVICE of another machine, through ssh).\n";
    EXPECT_TRUE(usage.ends_with(forms)) << usage;
}

TEST(ParseCommand, TheThreeCommands) {
    Command c = parseCommand({"read", "0x378"});
    EXPECT_EQ(c.action, Command::Action::Read);
    EXPECT_EQ(c.address, 0x378);
    c = parseCommand({"write", "888", "0xAA"});
    EXPECT_EQ(c.action, Command::Action::Write);
    // Decimal 888 is the same address as the 0x378 read above, so both spellings are covered.
    EXPECT_EQ(c.address, 888);
    EXPECT_EQ(c.value, 0xAA);
    c = parseCommand({"watch", "0x379"});
    EXPECT_EQ(c.action, Command::Action::Watch);
    EXPECT_EQ(c.address, 0x379);
    EXPECT_EQ(parseCommand({"--help"}).action, Command::Action::Help);
    EXPECT_EQ(parseCommand({"--version"}).action, Command::Action::Version);
    c = parseCommand({"list"});
    EXPECT_EQ(c.action, Command::Action::List);
    EXPECT_FALSE(c.json);
    EXPECT_TRUE(parseCommand({"list", "--json"}).json);
    c = parseCommand({"serve"});
    EXPECT_EQ(c.action, Command::Action::Serve);
    // With no device named the field stays empty, which a caller can tell apart from a named one.
    EXPECT_EQ(c.device, std::nullopt);
    // The device arrives as it was typed, prefix and path together.
    EXPECT_EQ(parseCommand({"serve", "sim:/srv/io-space"}).device, "sim:/srv/io-space");
}

// Each row needs a UsageError whose message contains the given words, so the text around them may
// change freely.
TEST(ParseCommand, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        // The views point into string literals, which live as long as the program; words built at
        // run time would have to outlive the table.
        std::vector<std::string_view> words;
        const char* says;
    };
    // The first row is an empty command line, which is an error and not a request for help. The
    // numeric rows sit just outside the ranges: 0x10000 is one above the highest address 0xFFFF,
    // and 256 one above the highest byte. For read and write, too few and too many words give the
    // same message.
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"show", "888"}, "unknown command 'show'"},
        {{"read"}, "read takes one address"},
        {{"read", "888", "1"}, "read takes one address"},
        {{"watch"}, "watch takes one address"},
        {{"write", "888"}, "write takes an address and a value"},
        {{"write", "888", "1", "2"}, "write takes an address and a value"},
        {{"read", "0x10000"}, "bad address '0x10000'"},
        {{"list", "--xml"}, "list takes nothing, or --json"},
        {{"list", "--json", "--json"}, "list takes nothing, or --json"},
        {{"read", "lpt1"}, "bad address 'lpt1'"},
        {{"write", "888", "256"}, "bad value '256'"},
        {{"write", "888", "-1"}, "bad value '-1'"},
        {{"--help", "read"}, "help takes nothing"},
        {{"--version", "list"}, "--version takes nothing"},
        {{"serve", "sim", "ppdev"}, "serve takes one device at most"},
    };
    for (const Case& c : cases) {
        const std::string what =
            testing_support::errorOf<parport::UsageError>([&] { parseCommand(c.words); }).text;
        EXPECT_NE(what.find(c.says), std::string::npos) << c.says << ": " << what;
    }
}

}  // namespace
