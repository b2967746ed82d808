// SPDX-License-Identifier: MIT
// Which port INPOUT32_DEVICE=auto sends each address to, where on it, and why none when none does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "libinpout32/parallel/portchoice.h"

namespace {

using namespace portlib;

ParportInfo port(int number, std::uint16_t base) { return ParportInfo{number, base, 0}; }

// Where each address goes on a port chosen to serve the programs: the programs' three registers
// and the port's own reach its registers, nothing else does.
TEST(Remap, TheProgramsAndThePortsOwnAddressesReachItsRegisters) {
    struct Case {
        std::uint16_t address, base;
        std::optional<std::uint16_t> target;
    };
    for (const Case c :
         {Case{0x378, 0xD010, 0xD010}, Case{0x379, 0xD010, 0xD011}, Case{0x37A, 0xD010, 0xD012},
          Case{0xD010, 0xD010, 0xD010}, Case{0xD012, 0xD010, 0xD012}, Case{0x37B, 0xD010, {}},
          Case{0x377, 0xD010, {}}, Case{0xD013, 0xD010, {}}, Case{0xD00F, 0xD010, {}},
          Case{0x378, 0x278, 0x278}, Case{0x37A, 0x3BC, 0x3BE}, Case{0x27A, 0x278, 0x27A},
          Case{0x378, 0x378, 0x378}, Case{0x37A, 0x378, 0x37A}, Case{0x37B, 0x378, {}},
          Case{0x378, 0xFFFD, 0xFFFD}, Case{0x37A, 0xFFFD, 0xFFFF}}) {
        EXPECT_EQ(servedAddress(c.address, c.base), c.target)
            << hexAddress(c.address) << " on " << hexAddress(c.base);
    }
}

// The programs' addresses go to the port at 0x378, else the only one, else the user chooses; any
// other address to the port that has it. Every way without a port says why, and only the user's
// choice rules out the other ways to the port.
TEST(AutoChoice, ThePortAt0x378ElseTheOnlyOneElseTheUsersChoice) {
    struct Case {
        std::vector<ParportInfo> ports;
        std::uint16_t address;
        int chosen;  // -1: none
        std::uint16_t target;
        std::string why;
        bool usersChoice;
    };
    const std::string noDriver =
        "the kernel lists no parallel port: load its driver with sudo modprobe parport_pc";
    const std::vector<Case> cases = {
        {{}, 0x378, -1, 0x378, "no parallel port at 0x378 (" + noDriver + ")", false},
        {{port(0, 0x378)}, 0x378, 0, 0x378, "", false},
        {{port(0, 0xD010)}, 0x378, 0, 0xD010, "", false},
        {{port(0, 0xD010)}, 0x37A, 0, 0xD012, "", false},
        {{port(3, 0x3BC)}, 0x379, 3, 0x3BD, "", false},
        {{port(0, 0xD010), port(1, 0x378)}, 0x378, 1, 0x378, "", false},
        {{port(0, 0x378), port(1, 0x278)}, 0x37A, 0, 0x37A, "", false},
        {{port(0, 0x378), port(1, 0x278)}, 0x27A, 1, 0x27A, "", false},
        {{port(0, 0xD010)}, 0xD011, 0, 0xD011, "", false},
        {{port(0, 0x378)},
         0x3BC,
         -1,
         0x3BC,
         "no parallel port at 0x3bc (the kernel lists parport0 at 0x378)",
         false},
        {{}, 0x3BC, -1, 0x3BC, "no parallel port at 0x3bc (" + noDriver + ")", false},
        {{port(0, 0x278), port(2, 0xD010)},
         0x37A,
         -1,
         0x37A,
         "no parallel port at 0x378, and the kernel lists 2: parport0 at 0x278 (/dev/parport0), "
         "chosen with INPOUT32_DEVICE=ppdev:/dev/parport0; parport2 at 0xd010 (/dev/parport2), "
         "chosen with INPOUT32_DEVICE=ppdev:/dev/parport2. Choose one by setting INPOUT32_DEVICE "
         "to its value",
         true},
        // An address of neither port is no choice of the user's: another way may still serve it.
        {{port(0, 0x278), port(2, 0xD010)},
         0x3BC,
         -1,
         0x3BC,
         "no parallel port at 0x3bc (the kernel lists parport0 at 0x278, parport2 at 0xd010)",
         false},
    };
    for (const Case& c : cases) {
        const PortChoice choice = choosePort(c.address, c.ports, "/dev");
        const std::string row = hexAddress(c.address) + " among " + std::to_string(c.ports.size());
        ASSERT_EQ(choice.port.has_value(), c.chosen >= 0) << row;
        if (choice.port) {
            EXPECT_EQ(choice.port->number, c.chosen) << row;
        }
        EXPECT_EQ(choice.target, c.target) << row;
        EXPECT_EQ(choice.why, c.why) << row;
        EXPECT_EQ(choice.usersChoice, c.usersChoice) << row;
    }
}

}  // namespace
