// SPDX-License-Identifier: MIT
// The parallel ports as the kernel lists them in /proc (a fake tree here), where each address
// goes on a port, and which port the programs' addresses are sent to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "libinpout32/parallel/parportinfo.h"
#include "support/errors.h"
#include "support/proctree.h"
#include "support/tempdir.h"

namespace {

using namespace portlib;
using ::testing::HasSubstr;
using testing_support::errorOf;
using testing_support::ProcTree;
using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(Parports, BaseAddrWithOneOrTwoNumbersMapsTheThreeRegisters) {
    ProcTree proc;
    proc.addPort(0, "888\t1912\n");
    proc.addPort(1, "632\n");
    fs::create_directories(proc.folder() / "default");  // not a port
    const auto ports = listParports(proc.root());
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].number, 0);
    EXPECT_EQ(ports[0].base, 0x378);
    EXPECT_EQ(ports[0].extendedBase, 0x778);
    EXPECT_EQ(ports[1].base, 0x278);
    EXPECT_EQ(ports[1].extendedBase, 0);

    struct Case {
        std::uint16_t address;
        int number;  // -1: no port
        Register reg;
    };
    for (const Case c :
         {Case{0x378, 0, Register::Data}, Case{0x379, 0, Register::Status},
          Case{0x37A, 0, Register::Control}, Case{0x37B, -1, {}}, Case{0x377, -1, {}},
          Case{0x77A, -1, {}}, Case{0x278, 1, Register::Data}, Case{0x27A, 1, Register::Control}}) {
        const auto port = findParport(c.address, ports);
        ASSERT_EQ(port.has_value(), c.number >= 0) << hexAddress(c.address);
        if (!port) continue;
        EXPECT_EQ(port->number, c.number) << hexAddress(c.address);
        EXPECT_EQ(port->registerAt(c.address), c.reg) << hexAddress(c.address);
    }
    EXPECT_EQ(parportNumbered(1, proc.root()).base, 0x278);
}

TEST(Parports, NoDriverMeansNoPorts) {
    TempDir empty;
    EXPECT_TRUE(listParports(empty.path().string()).empty());
    EXPECT_EQ(errorOf([&] { parportNumbered(0, empty.path().string()); }).code, ENOENT);
}

TEST(Parports, ModesAndHolderAsTheKernelSaysThem) {
    ProcTree proc;
    proc.addPort(0, "888\n", "PCSPP,TRISTATE,COMPAT,EPP,ECP\n", "lp0\n");
    proc.addPort(1, "632\n", "PCSPP\n", "none\n");
    const ParportState busy = parportState(0, proc.root());
    EXPECT_EQ(busy.modes, (std::vector<std::string>{"PCSPP", "TRISTATE", "COMPAT", "EPP", "ECP"}));
    EXPECT_EQ(busy.holder, "lp0");
    EXPECT_EQ(parportState(1, proc.root()).holder, "");
    fs::remove_all(proc.folder() / "parport1");
    const ParportState gone = parportState(1, proc.root());
    EXPECT_TRUE(gone.modes.empty());
    EXPECT_EQ(gone.holder, "");
}

TEST(Parports, AnUnreadableBaseAddrIsAnErrorNamingTheFile) {
    struct Case {
        std::function<void(ProcTree&)> make;
        int error;
    };
    const std::vector<Case> cases = {
        {[](ProcTree& p) { p.addPort(0, "none\n"); }, EINVAL},
        {[](ProcTree& p) { p.addPort(0, "\n"); }, EINVAL},
        {[](ProcTree& p) { p.addPort(0, "70000\n"); }, EINVAL},
        {[](ProcTree& p) { fs::create_directories(p.folder() / "parport0"); }, ENOENT},
        {[](ProcTree& p) { fs::create_directories(p.folder() / "parport0/base-addr"); }, EISDIR},
    };
    for (const Case& c : cases) {
        ProcTree proc;
        c.make(proc);
        const auto e = errorOf([&] { listParports(proc.root()); });
        EXPECT_EQ(e.code, c.error);
        EXPECT_THAT(e.what(), HasSubstr((proc.folder() / "parport0/base-addr").string()));
    }
}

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

// Which port auto sends 0x378 to 0x37A to, for zero, one and two ports.
TEST(AutoChoice, ThePortAt0x378ElseTheOnlyOneElseTheUsersChoice) {
    const auto port = [](int number, std::uint16_t base) { return ParportInfo{number, base, 0}; };
    struct Case {
        std::vector<ParportInfo> ports;
        int chosen;  // -1: none
    };
    for (const Case& c : std::vector<Case>{{{}, -1},
                                           {{port(0, 0x378)}, 0},
                                           {{port(0, 0xD010)}, 0},
                                           {{port(3, 0x3BC)}, 3},
                                           {{port(0, 0xD010), port(1, 0x378)}, 1},
                                           {{port(0, 0x378), port(1, 0x278)}, 0}}) {
        const auto chosen = chooseProgramPort(c.ports, "/dev");
        ASSERT_EQ(chosen.has_value(), c.chosen >= 0) << c.ports.size() << " ports";
        if (chosen) {
            EXPECT_EQ(chosen->number, c.chosen);
        }
    }
    const auto e = errorOf([&] { chooseProgramPort({port(0, 0x278), port(2, 0xD010)}, "/dev"); });
    EXPECT_EQ(e.code, ENODEV);
    EXPECT_STREQ(e.what(),
                 "no parallel port at 0x378, and the kernel lists 2: parport0 at 0x278 "
                 "(/dev/parport0), chosen with INPOUT32_DEVICE=ppdev:/dev/parport0; parport2 at "
                 "0xd010 (/dev/parport2), chosen with INPOUT32_DEVICE=ppdev:/dev/parport2. Choose "
                 "one by setting INPOUT32_DEVICE to its value");
}

}  // namespace
