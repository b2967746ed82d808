// SPDX-License-Identifier: MIT
// INPOUT32_DEVICE as the port library reads it: every accepted form, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "libinpout32/device.h"
#include "libinpout32/deviceforms.h"
#include "support/errors.h"

namespace {

using portlib::Device;
using portlib::parseDevice;
using testing_support::errorOf;

// Each row goes through parseDevice once, and kind, path and base are all compared, so a row also
// proves that the fields its form doesn't use stay empty. An unset variable (nullptr), an empty
// one and the word auto must give the same result.
TEST(ParseDevice, AcceptedForms) {
    struct Case {
        const char* text;
        Device::Kind kind;
        std::string path;
        // Empty when the text gives no address: plain direct leaves the choice of port open, while
        // direct:632 is read as decimal and gives 0x278.
        std::optional<std::uint16_t> base;
    };
    // Only the first colon separates kind from path, so sim:/tmp/a b:c keeps its space and second
    // colon, and sim:ppdev is a simulated port with the path ppdev. The highest base taken is
    // 0xfffd, whose third register, 0xfffd + 2 = 0xffff, is the last 16-bit address.
    const Case cases[] = {
        {nullptr, Device::Kind::Auto, "", {}},
        {"", Device::Kind::Auto, "", {}},
        {"auto", Device::Kind::Auto, "", {}},
        {"sim", Device::Kind::Sim, "", {}},
        {"sim:/tmp/a b:c", Device::Kind::Sim, "/tmp/a b:c", {}},
        {"sim:ppdev", Device::Kind::Sim, "ppdev", {}},
        {"ppdev", Device::Kind::Ppdev, "", {}},
        {"ppdev:/dev/parport1", Device::Kind::Ppdev, "/dev/parport1", {}},
        {"direct", Device::Kind::Direct, "", {}},
        {"direct:0xd010", Device::Kind::Direct, "", 0xD010},
        {"direct:0XE000", Device::Kind::Direct, "", 0xE000},
        {"direct:632", Device::Kind::Direct, "", 0x278},
        {"direct:0xfffd", Device::Kind::Direct, "", 0xFFFD},
    };
    for (const Case& c : cases) {
        // A std::string can't be built from a null pointer, so the unset case gets a printable
        // name.
        const std::string shown = c.text ? c.text : "(unset)";
        const Device device = parseDevice(c.text);
        EXPECT_EQ(device.kind, c.kind) << shown;
        EXPECT_EQ(device.path, c.path) << shown;
        EXPECT_EQ(device.base, c.base) << shown;
    }
}

// Each refusal names the setting, so that the user knows which variable to fix.
TEST(ParseDevice, Refusals) {
    // Kinds are matched whole and in lower case, blanks are not trimmed, and a colon must be
    // followed by a value.
    for (const char* bad :
         {"sim:", "SIM", "simulated", "bogus", " auto", "ppdev:", "direct:", "direct:/dev/port",
          "ppdevx", "Direct", "ppdev ", "direct:0", "direct:0x", "direct:0xfffe", "direct:-1",
          "direct: 0x378", "direct:0x378 "}) {
        const std::string what = errorOf<std::invalid_argument>([&] { parseDevice(bad); }).text;
        EXPECT_NE(what.find("INPOUT32_DEVICE="), std::string::npos) << bad << ": " << what;
    }
    // Exact texts from here on: rewording these messages in the library means changing them here
    // too.
    EXPECT_EQ(errorOf<std::invalid_argument>([] { parseDevice("ppdev:"); }).text,
              "INPOUT32_DEVICE=ppdev: names no device; write ppdev:/dev/parportN");
    EXPECT_EQ(errorOf<std::invalid_argument>([] { parseDevice("direct:0"); }).text,
              "INPOUT32_DEVICE=direct:0 names no I/O address; write direct:0xBASE with the base "
              "address of a parallel port (parport list shows them)");
}

// The refusal of a value of no form lists every form, each kind with what it means.
TEST(ParseDevice, RefusalListsTheForms) {
    EXPECT_EQ(errorOf<std::invalid_argument>([] { parseDevice("bogus"); }).text,
              "INPOUT32_DEVICE=bogus is not understood; use auto (the real port: ppdev, then "
              "direct I/O), ppdev or ppdev:/dev/parportN (the kernel's parallel port driver), "
              "direct or direct:0xBASE (direct I/O, x86 only, needs CAP_SYS_RAWIO), gpio:pi (a "
              "Raspberry Pi's header, Linux only), gpio:CHIP:L0,...,L7 or gpio:N0,...,N7 (eight "
              "GPIO lines, Linux only), sim (the "
              "simulated port), sim:PATH (the simulated port in file PATH) or "
              "ssh:[USER@]HOST[:DEVICE] (the port DEVICE on another machine, through ssh)");
}

// The README's table of values for readers names the forms of the library's table, no more.
TEST(DeviceForms, TheReadmeTableNamesEachForm) {
    std::ifstream readme(PANEL_README);
    ASSERT_TRUE(readme) << PANEL_README;
    std::vector<std::string> named;
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        // A heading of this level opens or closes the section; a deeper one, starting with ###,
        // leaves it as it is.
        if (line.starts_with("## ")) inSection = line.find("INPOUT32_DEVICE") != std::string::npos;
        if (!inSection || !line.starts_with("| ") || line.starts_with("| value")) continue;
        const std::string cell = line.substr(2, line.find(" |", 1) - 2);
        // The captured group drops the backticks, and one cell may name several forms.
        const std::regex quoted("`([^`]+)`");
        for (auto it = std::sregex_iterator(cell.begin(), cell.end(), quoted);
             it != std::sregex_iterator(); ++it)
            named.push_back((*it)[1]);
    }
    std::vector<std::string> forms;
    for (const portlib::DeviceForm& form : portlib::kDeviceForms) forms.emplace_back(form.value);
    // Vectors compare in order, so a missing, extra, repeated or moved form fails.
    EXPECT_EQ(named, forms);
}

}  // namespace
