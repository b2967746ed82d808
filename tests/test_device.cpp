// SPDX-License-Identifier: MIT
// INPOUT32_DEVICE as the port library reads it: every accepted form, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "libinpout32/device.h"
#include "support/errors.h"

namespace {

using portlib::Device;
using portlib::parseDevice;
using testing_support::errorOf;

TEST(ParseDevice, AcceptedForms) {
    struct Case {
        const char* text;
        Device::Kind kind;
        std::string path;
        std::optional<std::uint16_t> base;
    };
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
        const std::string shown = c.text ? c.text : "(unset)";
        const Device device = parseDevice(c.text);
        EXPECT_EQ(device.kind, c.kind) << shown;
        EXPECT_EQ(device.path, c.path) << shown;
        EXPECT_EQ(device.base, c.base) << shown;
    }
}

// Each refusal names the setting, so that the user knows which variable to fix.
TEST(ParseDevice, Refusals) {
    for (const char* bad :
         {"sim:", "SIM", "simulated", "bogus", " auto", "ppdev:", "direct:", "direct:/dev/port",
          "ppdevx", "Direct", "ppdev ", "direct:0", "direct:0x", "direct:0xfffe", "direct:-1",
          "direct: 0x378", "direct:0x378 "}) {
        const std::string what = errorOf<std::invalid_argument>([&] { parseDevice(bad); }).text;
        EXPECT_NE(what.find("INPOUT32_DEVICE="), std::string::npos) << bad << ": " << what;
    }
    EXPECT_EQ(errorOf<std::invalid_argument>([] { parseDevice("ppdev:"); }).text,
              "INPOUT32_DEVICE=ppdev: names no device; write ppdev:PATH");
}

}  // namespace
