// SPDX-License-Identifier: MIT
// A port reached at its own base through another backend, here a simulated I/O space.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "libinpout32/parallel/remappedport.h"
#include "libinpout32/sim/simport.h"
#include "support/errors.h"
#include "support/tempdir.h"

namespace {

using namespace portlib;
using ::testing::HasSubstr;
using testing_support::errorOf;
using testing_support::TempDir;

// A chosen port reached through a backend at real addresses, here a simulated I/O space: the
// programs' registers land on the port's, and no other byte changes.
TEST(RemappedPort, ServesTheProgramsAddressesAtThePortsBase) {
    TempDir dir;
    const std::string space = dir.file("space");
    RemappedPort port(std::make_unique<SimPort>(space), 0xD010, "INPOUT32_DEVICE=direct:0xd010");
    port.write(0x378, 0xA5);
    port.write(0x37A, 0x0B);
    port.write(0xD011, 0x40);
    SimPort bare(space);
    EXPECT_EQ(bare.read(0xD010), 0xA5);
    EXPECT_EQ(bare.read(0xD011), 0x40);
    EXPECT_EQ(bare.read(0xD012), 0x0B);
    EXPECT_EQ(port.read(0x379), 0x40);
    EXPECT_EQ(port.read(0xD010), 0xA5);
    for (const std::uint16_t other : {0x378, 0x379, 0x37A}) EXPECT_EQ(bare.read(other), 0);

    const auto e = errorOf([&] { port.write(0x37B, 1); });
    EXPECT_EQ(e.code, EINVAL);
    EXPECT_THAT(e.what(), HasSubstr("INPOUT32_DEVICE=direct:0xd010 serves I/O addresses 0x378 to 0x37a "
                               "and 0xd010 to 0xd012, not 0x37b"));
    EXPECT_EQ(bare.read(0x37B), 0);
}

}  // namespace
