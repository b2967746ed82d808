// SPDX-License-Identifier: MIT
// The parallel ports as the kernel lists them in /proc (a fake tree here), and which of their
// registers each address is.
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
using namespace testing_support;
namespace fs = std::filesystem;

// Checks how the kernel's parallel port entries are read, using throwaway folders in place of
// /proc, so the results don't depend on the machine's own ports. ProcTree writes the entries and
// its root is handed to the calls under test. An address is resolved in two steps: listParports
// turns the tree into a list, then findParport searches that list alone. Missing modes or holder
// read as empty, while a base-addr that can't be read or parsed is an error.
TEST(Parports, BaseAddrWithOneOrTwoNumbersMapsTheThreeRegisters) {
    ProcTree proc;
    // The file holds decimal numbers: 888 is 0x378 and 1912 is 0x778, while 632 below is 0x278.
    proc.addPort(0, "888\t1912\n");
    proc.addPort(1, "632\n");
    fs::create_directories(proc.folder() / "default");  // not a port
    const auto ports = listParports(proc.root());
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].number, 0);
    EXPECT_EQ(ports[0].base, 0x378);
    EXPECT_EQ(ports[0].extendedBase, 0x778);
    EXPECT_EQ(ports[1].base, 0x278);
    // With no second number in base-addr, the extended base is 0.
    EXPECT_EQ(ports[1].extendedBase, 0);

    struct Case {
        std::uint16_t address;
        int number;  // -1: no port
        Register reg;
    };
    // 0x377 and 0x37B sit just outside port 0's three registers. 0x77A is extended base 0x778 plus
    // 2, and still belongs to no port.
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
    // The word "none" in the file comes back as an empty holder.
    EXPECT_EQ(parportState(1, proc.root()).holder, "");
    // The state is read anew by each call, so a port that vanishes gives empty fields, not an
    // exception.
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
    // 70000 is a valid number but exceeds 65535, the largest 16-bit address; cut to 16 bits it
    // would pass as 4464.
    const std::vector<Case> cases = {
        {[](ProcTree& p) { p.addPort(0, "none\n"); }, EINVAL},
        {[](ProcTree& p) { p.addPort(0, "\n"); }, EINVAL},
        {[](ProcTree& p) { p.addPort(0, "70000\n"); }, EINVAL},
        {[](ProcTree& p) { fs::create_directories(p.folder() / "parport0"); }, ENOENT},
        {[](ProcTree& p) { fs::create_directories(p.folder() / "parport0/base-addr"); }, EISDIR},
    };
    for (const Case& c : cases) {
        // Every case builds its own parport0, so each needs a fresh tree.
        ProcTree proc;
        c.make(proc);
        const auto e = errorOf([&] { listParports(proc.root()); });
        EXPECT_EQ(e.code, c.error);
        EXPECT_THAT(e.what(), HasSubstr((proc.folder() / "parport0/base-addr").string()));
    }
}

}  // namespace
