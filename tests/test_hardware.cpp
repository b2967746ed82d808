// SPDX-License-Identifier: MIT
// The hardware backends' logic that needs no port: finding a port in /proc, the choice of
// backend, the texts of their errors, and the control value shared through a file. The backends
// themselves are checked against a real kernel and an emulated port by tests/qemu.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "libinpout32/backend.h"
#include "libinpout32/device.h"
#include "libinpout32/directport.h"
#include "libinpout32/hardwareport.h"
#include "libinpout32/parportinfo.h"
#include "libinpout32/ppdevport.h"
#include "libinpout32/remappedport.h"
#include "libinpout32/simport.h"
#include "support/errors.h"
#include "support/proctree.h"
#include "support/tempdir.h"
#include "support/terminal.h"

namespace {

using namespace portlib;
using testing_support::ProcTree;
using testing_support::TempDir;
namespace fs = std::filesystem;

using testing_support::errorOf;
using testing_support::openTerminalInNewSession;

MATCHER_P(Says, part, "") { return std::string(arg).find(part) != std::string::npos; }

// The kernel writes these addresses in decimal: 888 is 0x378, 1912 is 0x778 and 632 is 0x278. A
// file with a single number leaves extendedBase at 0, which stands for no extended registers.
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
        // Where number is -1 the reg field is only a filler: the loop moves on before comparing
        // it.
        int number;  // -1: no port
        Register reg;
    };
    // A port covers its base and the two addresses after it, so 0x377 and 0x37B fall just outside.
    // 0x77A lies in port 0's extended range and is still no match, as the lookup goes by the
    // ordinary base only.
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
    // Lookup by number goes back to the proc tree instead of using the list read above.
    EXPECT_EQ(parportNumbered(1, proc.root()).base, 0x278);
}

// A tree without the driver's folder is a normal state for the list, which is empty, but an error
// for a caller who asks for one port by number.
TEST(Parports, NoDriverMeansNoPorts) {
    TempDir empty;
    EXPECT_TRUE(listParports(empty.path().string()).empty());
    EXPECT_EQ(errorOf([&] { parportNumbered(0, empty.path().string()); }).code, ENOENT);
}

// The modes line is split at its commas and loses its line break, with the order kept. The
// kernel's word "none" for an idle port becomes an empty holder, so callers can test for a holder
// with empty().
TEST(Parports, ModesAndHolderAsTheKernelSaysThem) {
    ProcTree proc;
    proc.addPort(0, "888\n", "PCSPP,TRISTATE,COMPAT,EPP,ECP\n", "lp0\n");
    proc.addPort(1, "632\n", "PCSPP\n", "none\n");
    const ParportState busy = parportState(0, proc.root());
    EXPECT_EQ(busy.modes, (std::vector<std::string>{"PCSPP", "TRISTATE", "COMPAT", "EPP", "ECP"}));
    EXPECT_EQ(busy.holder, "lp0");
    EXPECT_EQ(parportState(1, proc.root()).holder, "");
    // A port whose folder has gone yields an empty state and no exception, unlike parportNumbered,
    // which throws for a port it cannot find.
    fs::remove_all(proc.folder() / "parport1");
    const ParportState gone = parportState(1, proc.root());
    EXPECT_TRUE(gone.modes.empty());
    EXPECT_EQ(gone.holder, "");
}

// Where each address goes on a port chosen to serve the programs: the programs' three registers
// and the port's own reach its registers, nothing else does.
TEST(Remap, TheProgramsAndThePortsOwnAddressesReachItsRegisters) {
    struct Case {
        std::uint16_t address, base;
        // Empty when the address belongs to neither the programs' registers nor the port's own.
        std::optional<std::uint16_t> target;
    };
    // The offset from 0x378 is added to the base: 0x379 is offset 1, so on 0xD010 it becomes
    // 0xD011, and 0x37A on 0x3BC becomes 0x3BE. An address already within the port's own three
    // passes unchanged. Base 0xFFFD is the highest that works, since its third register is 0xFFFF,
    // the last 16-bit address.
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
    // A port at 0x378 wins wherever it stands in the list, as with the pair that gives 1. A single
    // port is taken whatever its base. No ports at all gives an empty result and not an error,
    // unlike the ambiguous pair further down.
    for (const Case& c : std::vector<Case>{{{}, -1},
                                           {{port(0, 0x378)}, 0},
                                           {{port(0, 0xD010)}, 0},
                                           {{port(3, 0x3BC)}, 3},
                                           {{port(0, 0xD010), port(1, 0x378)}, 1},
                                           {{port(0, 0x378), port(1, 0x278)}, 0}}) {
        // The folder serves to spell out device paths such as /dev/parport0 in the message checked
        // below.
        const auto chosen = chooseProgramPort(c.ports, "/dev");
        ASSERT_EQ(chosen.has_value(), c.chosen >= 0) << c.ports.size() << " ports";
        if (chosen) {
            EXPECT_EQ(chosen->number, c.chosen);
        }
    }
    // Two ports and neither at 0x378: the choice is refused, because a guess could drive the wrong
    // device. The numbers 0 and 2 have a gap so that the message is seen to use the kernel's
    // numbers and not positions in the list.
    const auto e = errorOf([&] { chooseProgramPort({port(0, 0x278), port(2, 0xD010)}, "/dev"); });
    EXPECT_EQ(e.code, ENODEV);
    EXPECT_STREQ(e.what(),
                 "no parallel port at 0x378, and the kernel lists 2: parport0 at 0x278 "
                 "(/dev/parport0), chosen with INPOUT32_DEVICE=ppdev:/dev/parport0; parport2 at "
                 "0xd010 (/dev/parport2), chosen with INPOUT32_DEVICE=ppdev:/dev/parport2. Choose "
                 "one by setting INPOUT32_DEVICE to its value");
}

// direct:BASE reaches only a parallel port: a legacy base, or one the kernel lists.
TEST(DirectBase, OnlyTheBaseOfAParallelPort) {
    // One card, with its ordinary registers at 0xD010 and its extended ones at 0xD000; only the
    // first counts as a base.
    const std::vector<ParportInfo> ports = {{0, 0xD010, 0xD000}};
    for (const std::uint16_t base : {0x378, 0x278, 0x3BC, 0xD010})
        EXPECT_NO_THROW(requireParallelPortBase(base, ports, "direct")) << hexAddress(base);
    // 0x379 and 0xD011 are registers of a parallel port but not its first one, and 0xD000 is only
    // the extended base. If they were accepted, the three registers would be counted from the
    // wrong place. The other two belong to no port in the list or among the legacy bases.
    for (const std::uint16_t base : {0x379, 0x3F8, 0xD000, 0xD011, 0x60}) {
        // The last argument opens the message, so the user sees which setting holds the bad value.
        // The addresses offered are the three legacy bases followed by those the kernel lists.
        const auto e = errorOf([&] { requireParallelPortBase(base, ports, "INPOUT32_DEVICE=x"); });
        EXPECT_EQ(e.code, EINVAL) << hexAddress(base);
        EXPECT_THAT(e.what(), Says("INPOUT32_DEVICE=x: " + hexAddress(base) +
                                   " is not the base address of a parallel port: Invalid "
                                   "argument; give one of 0x378, 0x278, 0x3bc, 0xd010"));
    }
}

// A chosen port reached through a backend at real addresses, here a simulated I/O space: the
// programs' registers land on the port's, and no other byte changes.
TEST(RemappedPort, ServesTheProgramsAddressesAtThePortsBase) {
    TempDir dir;
    const std::string space = dir.file("space");
    // The wrapper owns the inner backend and hands it translated addresses. Its last argument is
    // the setting that error texts name.
    RemappedPort port(std::make_unique<SimPort>(space), 0xD010, "INPOUT32_DEVICE=direct:0xd010");
    // Offset 0 from 0x378 lands on 0xD010 and offset 2 on 0xD012, while the write to 0xD011
    // already uses the port's own address.
    port.write(0x378, 0xA5);
    port.write(0x37A, 0x0B);
    port.write(0xD011, 0x40);
    // A second simulated port on the same file sees the same bytes without any translation, so it
    // shows where the writes really went.
    SimPort bare(space);
    EXPECT_EQ(bare.read(0xD010), 0xA5);
    EXPECT_EQ(bare.read(0xD011), 0x40);
    EXPECT_EQ(bare.read(0xD012), 0x0B);
    EXPECT_EQ(port.read(0x379), 0x40);
    EXPECT_EQ(port.read(0xD010), 0xA5);
    // The programs' addresses stay zero in the space itself: the value went to the translated
    // address instead of to both.
    for (const std::uint16_t other : {0x378, 0x379, 0x37A}) EXPECT_EQ(bare.read(other), 0);

    // 0x37B is one past the last register. The read through the bare port afterwards shows that
    // the refused write did not slip through untranslated.
    const auto e = errorOf([&] { port.write(0x37B, 1); });
    EXPECT_EQ(e.code, EINVAL);
    EXPECT_THAT(e.what(), Says("INPOUT32_DEVICE=direct:0xd010 serves I/O addresses 0x378 to 0x37a "
                               "and 0xd010 to 0xd012, not 0x37b"));
    EXPECT_EQ(bare.read(0x37B), 0);
}

TEST(Parports, AnUnreadableBaseAddrIsAnErrorNamingTheFile) {
    struct Case {
        // Builds the broken tree. Each case gets a fresh ProcTree, so the faults cannot mix.
        std::function<void(ProcTree&)> make;
        int error;
    };
    // Text, an empty line and 70000, which is above the 16-bit limit of 65535, are all bad values
    // and give EINVAL. A port folder without the file gives ENOENT. A folder in the file's place
    // gives EISDIR, since Linux lets a directory be opened for reading but not read as a file.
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
        // One bad port fails the whole list. Dropping it quietly would make it look as if the
        // kernel had no such port, and another could be chosen in its place.
        const auto e = errorOf([&] { listParports(proc.root()); });
        EXPECT_EQ(e.code, c.error);
        EXPECT_THAT(e.what(), Says((proc.folder() / "parport0/base-addr").string()));
    }
}

TEST(ParseDevice, HardwareForms) {
    struct Case {
        const char* text;
        Device::Kind kind;
        const char* path;
    };
    // Only the word before the first colon picks the kind: in "sim:ppdev" the rest is the path of
    // the simulated port's file, even though it spells another kind. Without a colon the path is
    // empty, which leaves the device to be chosen later.
    for (const Case c :
         {Case{"ppdev", Device::Kind::Ppdev, ""},
          Case{"ppdev:/dev/parport1", Device::Kind::Ppdev, "/dev/parport1"},
          Case{"direct", Device::Kind::Direct, ""}, Case{"sim", Device::Kind::Sim, ""},
          Case{"sim:ppdev", Device::Kind::Sim, "ppdev"}}) {
        const Device device = parseDevice(c.text);
        EXPECT_EQ(device.kind, c.kind) << c.text;
        EXPECT_EQ(device.path, c.path) << c.text;
        // An absent base is nullopt and not 0, so plain "direct" can be told from "direct:BASE".
        EXPECT_EQ(device.base, std::nullopt) << c.text;
    }
    // Hexadecimal with either case of the prefix and plain decimal are accepted: 632 is 0x278.
    // 0xfffd is the largest base allowed, as its third register is 0xffff.
    for (const auto& [text, base] : {std::pair{"direct:0xd010", 0xD010},
                                     {"direct:0XE000", 0xE000},
                                     {"direct:632", 0x278},
                                     {"direct:0xfffd", 0xFFFD}}) {
        const Device device = parseDevice(text);
        EXPECT_EQ(device.kind, Device::Kind::Direct) << text;
        EXPECT_EQ(device.base, base) << text;
    }
    // Matching is exact, so capitals, trailing letters and stray spaces are refused. 0xfffe would
    // put the third register at 0x10000, beyond 16 bits. A colon promises a value, so "ppdev:" and
    // "direct:" with nothing after it are errors and do not mean the default.
    for (const char* bad :
         {"ppdev:", "direct:", "direct:/dev/port", "ppdevx", "Direct", "ppdev ", "direct:0",
          "direct:0x", "direct:0xfffe", "direct:-1", "direct: 0x378", "direct:0x378 "}) {
        // A malformed setting raises invalid_argument, not the error with an errno code that a
        // failing device gives.
        EXPECT_THAT(errorOf<std::invalid_argument>([&] { parseDevice(bad); }).what(),
                    Says("INPOUT32_DEVICE="))
            << bad;
    }
    EXPECT_EQ(errorOf<std::invalid_argument>([] { parseDevice("ppdev:"); }).text,
              "INPOUT32_DEVICE=ppdev: names no device; write ppdev:PATH");
}

TEST(PpdevErrors, OpenFailuresSayWhatToDo) {
    struct Case {
        int error;
        const char* remedy;
    };
    // The error number picks the remedy, and both refusals of permission lead to the same advice
    // about the group. The system's own wording stays in front of it.
    for (const Case c :
         {Case{EACCES, "Permission denied; join group "}, Case{EPERM, "; join group "},
          Case{ENOENT, "No such file or directory; load the ppdev driver"},
          Case{ENXIO, "; the kernel has no parallel port behind it"}}) {
        // The function takes the error number as an argument, so every case can be produced
        // without a device that fails in that way.
        const auto e = errorOf([&] { throwOpenFailure("/dev/parport7", c.error); });
        EXPECT_EQ(e.code, c.error);
        EXPECT_THAT(e.what(), Says("cannot open /dev/parport7: "));
        EXPECT_THAT(e.what(), Says(c.remedy));
    }
}

TEST(PpdevPort, RefusesAFileThatIsNoPpdevDevice) {
    TempDir dir;
    std::ofstream(dir.file("parport0")) << "x";
    // Both paths exist and can be opened, so the refusal rests on what kind of file they are. A
    // missing path keeps its own ENOENT, as the last check shows; were the two mixed up, the user
    // would be given the wrong remedy.
    for (const std::string& device : {dir.file("parport0"), std::string("/dev/null")}) {
        const auto e = errorOf([&] { PpdevPort port(device); });
        EXPECT_EQ(e.code, ENOTTY) << device;
        EXPECT_THAT(e.what(), Says(device + " is not a ppdev device"));
    }
    EXPECT_EQ(errorOf([&] { PpdevPort port(dir.file("missing")); }).code, ENOENT);
}

// A path to a terminal (a serial line; here a pseudo-terminal) is refused before any ioctl, and
// opening it never makes it the controlling terminal of a process that has none.
TEST(PpdevPort, ATerminalNeverBecomesTheControllingTerminal) {
    // On Linux a session leader without a controlling terminal gains one by opening a terminal
    // without O_NOCTTY. From then on a hang-up or Ctrl-C on that line would signal the process, so
    // the open is tried in a session of its own.
    const auto seen = openTerminalInNewSession([](const std::string& path) { PpdevPort{path}; });
    EXPECT_EQ(seen.error, ENOTTY);
    EXPECT_FALSE(seen.controlling);
}

// HardwarePort on a fake /proc and /dev, with direct I/O replaced by a simulated port or by a
// refusal, so that no test ever touches a real I/O port.
class HardwareRoutes : public ::testing::Test {
protected:
    // Points every path at the fixture's temporary folders. The lambdas capture this, so a
    // HardwarePort made from these options must not be used after the fixture is gone; the tests
    // keep theirs as locals.
    HardwareOptions options(bool directWorks) {
        HardwareOptions o;
        o.useDirect = true;  // the stand-in below, on any processor
        o.devRoot = dev.path().string();
        o.ppdev.procRoot = proc.root();
        // The control value's file also goes to the temporary folder, away from the one the
        // system's real ports share.
        o.ppdev.shareFolders = {dev.path().string()};
        o.openDirect = [this, directWorks](std::uint16_t address) -> std::unique_ptr<Backend> {
            // Recorded before the refusal below, so an empty list proves that direct I/O was never
            // even tried.
            directAddresses.push_back(address);
            if (!directWorks)
                posix::throwErrno(EPERM, "ioperm for " + hexAddress(address) + " refused",
                                  "CAP_SYS_RAWIO needed for direct access");
            // Every backend opened here works on the same file. Separate ones for 0x378 and 0x37A
            // thus act as one I/O space, and a test can open that file itself to see the bytes.
            return std::make_unique<SimPort>(proc.file("space"));
        };
        o.notice = [this](const std::string& text) { notices.push_back(text); };
        return o;
    }
    ProcTree proc;
    TempDir dev;
    std::vector<std::uint16_t> directAddresses;  // where direct I/O was opened
    std::vector<std::string> notices;
};

TEST_F(HardwareRoutes, NoPortAndNoDirectAccessSaysBothAndTheSimulatedPort) {
    // 632 is 0x278 and 1656 is 0x678. The port is listed but has no device file, so both routes
    // fail.
    proc.addPort(0, "632\t1656\n");
    HardwarePort port(options(false));
    const auto e = errorOf([&] { port.write(0x278, 1); });
    // Two routes fail with different codes, ENOENT from ppdev and EPERM from direct I/O. The error
    // carries the first one, while its text gives both reasons.
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_STREQ(e.what(),
                 ("cannot reach I/O address 0x278: ppdev: cannot open " + dev.file("parport0") +
                  ": No such file or directory; load the ppdev driver (sudo modprobe ppdev); "
                  "direct I/O: ioperm for 0x278 refused: Operation not permitted; CAP_SYS_RAWIO "
                  "needed for direct access; or use the simulated port with INPOUT32_DEVICE=sim")
                     .c_str());
    // No listed port covers 0x3BC, so ppdev has no device to open and its reason names the ports
    // that do exist.
    EXPECT_THAT(errorOf([&] { port.write(0x3BC, 1); }).what(),
                Says("ppdev: no parallel port at 0x3bc (the kernel lists parport0 at 0x278); "
                     "direct I/O: ioperm for 0x3bc refused"));
}

// The only port, wherever it sits, serves the programs' addresses; the notice says so once.
TEST_F(HardwareRoutes, TheOnlyPortServesTheProgramsAddresses) {
    // 53264 is 0xD010. The port carries number 1, so the texts below must say parport1 although it
    // is the only one.
    proc.addPort(1, "53264\t53256\n");
    HardwarePort port(options(true));
    port.write(0x378, 0x5A);
    port.write(0x37A, 0x04);
    EXPECT_EQ(port.read(0x378), 0x5A);
    // Backends are kept by the address the program used and not by the one it maps to. 0xD010
    // therefore gets an opening of its own, although 0x378 already leads there, and the list below
    // holds 0xD010 twice.
    EXPECT_EQ(port.read(0xD010), 0x5A);  // its own address reaches it too
    SimPort space(proc.file("space"));
    EXPECT_EQ(space.read(0xD010), 0x5A);
    EXPECT_EQ(space.read(0xD012), 0x04);
    // Nothing was written at the programs' own addresses, where some other device could sit on a
    // real machine.
    EXPECT_EQ(space.read(0x378), 0);
    EXPECT_EQ(space.read(0x37A), 0);
    // Direct I/O was asked for the port's own registers (for 0x378, 0x37A, 0xD010).
    EXPECT_EQ(directAddresses, (std::vector<std::uint16_t>{0xD010, 0xD012, 0xD010}));
    // Four calls have gone through the port by now, and the notice was given once.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "no parallel port at 0x378; using the only one the kernel lists, parport1 at "
              "0xd010 (" +
                  dev.file("parport1") +
                  "), for I/O addresses 0x378 to 0x37a. To "
                  "choose a port, set INPOUT32_DEVICE=ppdev:" +
                  dev.path().string() + "/parportN (parport list shows the ports)");

    // A second port that is refused everywhere: the error names the address asked for and the one
    // it became, 0x379 and 0xd011. It records another direct opening in directAddresses, so this
    // step has to stay below the check of that list.
    const auto e = errorOf([&] { HardwarePort(options(false)).read(0x379); });
    EXPECT_THAT(e.what(), Says("cannot reach I/O address 0x379 (parport1 at 0xd010 (" +
                               dev.file("parport1") + "), at 0xd011): ppdev: cannot open"));
    EXPECT_THAT(e.what(), Says("direct I/O: ioperm for 0xd011 refused"));
}

TEST_F(HardwareRoutes, SeveralPortsAndNoneAt0x378AreTheUsersChoice) {
    proc.addPort(0, "632\n");
    // 57344 is 0xE000, so neither port sits at 0x378.
    proc.addPort(1, "57344\n");
    HardwarePort port(options(true));
    const auto e = errorOf([&] { port.write(0x378, 1); });
    EXPECT_EQ(e.code, ENODEV);
    EXPECT_THAT(e.what(), Says("no parallel port at 0x378, and the kernel lists 2: parport0 at "
                               "0x278 (" +
                               dev.file("parport0") +
                               "), chosen with INPOUT32_DEVICE=ppdev:" + dev.file("parport0")));
    EXPECT_THAT(e.what(), Says("parport1 at 0xe000"));
    // The choice fails before either route is tried: no direct opening, no notice, and the
    // simulated byte is still zero. Falling back to direct I/O at 0x378 here would write to an
    // address where the kernel lists no port.
    EXPECT_TRUE(directAddresses.empty());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(SimPort(proc.file("space")).read(0x378), 0);
}

TEST_F(HardwareRoutes, NoDriverLoadedIsNamed) {
    // The missing folder stands for an unloaded driver. The list is then merely empty, and the
    // advice on what to load has to come from the error text.
    fs::remove_all(proc.folder());
    HardwarePort port(options(false));
    EXPECT_THAT(errorOf([&] { port.read(0x378); }).what(),
                Says("ppdev: no parallel port at 0x378 (the kernel lists no parallel port: load "
                     "its driver with sudo modprobe parport_pc)"));
}

TEST_F(HardwareRoutes, APortWhoseDeviceCannotBeOpenedGivesThatReason) {
    proc.addPort(0, "888\t1912\n");
    HardwarePort port(options(false));
    // The port is at 0x378, so no remapping takes place and the text gives the address without a
    // second one.
    const auto missing = errorOf([&] { port.read(0x37A); });
    EXPECT_EQ(missing.code, ENOENT);
    EXPECT_THAT(missing.what(), Says("ppdev: cannot open " + dev.file("parport0") +
                                     ": No such file or directory; load the ppdev driver"));
    EXPECT_THAT(missing.what(), Says("direct I/O: ioperm for 0x37a refused"));

    // The same HardwarePort is used again with the device file now present. The new code ENOTTY
    // shows that the failure at 0x37A did not settle the result for 0x378: the device was looked
    // at afresh.
    std::ofstream(dev.file("parport0")) << "not a device";
    EXPECT_EQ(errorOf([&] { port.read(0x378); }).code, ENOTTY);
}

TEST_F(HardwareRoutes, DirectIoServesWhatPpdevCannotAndIsOpenedOncePerAddress) {
    fs::remove_all(proc.folder());
    HardwarePort port(options(true));
    // With no port listed there is nothing to remap to, so 0x378 goes to direct I/O as it stands.
    port.write(0x378, 0xA5);
    EXPECT_EQ(port.read(0x378), 0xA5);
    port.write(0x378, 0x5A);
    EXPECT_EQ(SimPort(proc.file("space")).read(0x378), 0x5A);
    // Two writes and a read share one opening. Opening again for each call would repeat the
    // request to the kernel every time.
    EXPECT_EQ(directAddresses, std::vector<std::uint16_t>{0x378});
    EXPECT_TRUE(notices.empty());
}

TEST_F(HardwareRoutes, PpdevAloneNeverFallsBackToDirectIo) {
    HardwareOptions o = options(true);
    // Direct I/O would work if it were tried, so the empty list at the end is due to this flag
    // alone.
    o.useDirect = false;
    HardwarePort port(std::move(o));
    const auto e = errorOf([&] { port.write(0x378, 1); });
    // With one route allowed, its reason decides the code, and the text must not hint at a route
    // that was never open to the program.
    EXPECT_EQ(e.code, ENODEV);
    EXPECT_THAT(e.what(), ::testing::Not(Says("direct I/O")));
    EXPECT_TRUE(directAddresses.empty());
}

// auto takes direct I/O after ppdev where the processor has it (x86), and ppdev alone elsewhere.
TEST_F(HardwareRoutes, AutoFallsBackToDirectIoOnX86Only) {
    HardwareOptions o = options(true);
    // Takes the default for this processor in place of the true that options() sets, so the real
    // rule is tested while the opening itself stays simulated.
    o.useDirect = HardwareOptions{}.useDirect;
    HardwarePort port(std::move(o));
    if (kDirectIo) {
        port.write(0x378, 0x5A);
        EXPECT_EQ(SimPort(proc.file("space")).read(0x378), 0x5A);
        EXPECT_EQ(directAddresses, std::vector<std::uint16_t>{0x378});
    } else {
        const auto e = errorOf([&] { port.write(0x378, 1); });
        EXPECT_EQ(e.code, ENODEV);
        EXPECT_THAT(e.what(), Says("ppdev: no parallel port at 0x378"));
        EXPECT_THAT(e.what(), ::testing::Not(Says("direct I/O")));
        EXPECT_TRUE(directAddresses.empty());
    }
}

// INPOUT32_DEVICE=direct and direct:BASE open direct I/O where the processor has it (x86; no
// register is touched before the first call) and are refused in one line elsewhere.
TEST(OpenBackend, DirectIoOnX86Only) {
    // openBackend takes its choice from the environment, which the whole process shares. The
    // variable is removed after the loop so that later tests do not inherit it.
    for (const std::string setting : {"direct", "direct:0x378"}) {
        ::setenv("INPOUT32_DEVICE", setting.c_str(), 1);
        if (kDirectIo) {
            EXPECT_NE(openBackend(), nullptr) << setting;
        } else {
            // The refusal is an invalid_argument, as for a setting that cannot be parsed: no
            // device was tried, so there is no errno to report.
            EXPECT_EQ(errorOf<std::invalid_argument>([] { openBackend(); }).text,
                      "INPOUT32_DEVICE=" + setting +
                          " needs direct I/O, which only x86 processors have; on this one use "
                          "auto or ppdev (the kernel's parallel port driver), or sim (the "
                          "simulated port)");
        }
    }
    ::unsetenv("INPOUT32_DEVICE");
}


// Every way to direct I/O (auto, direct, direct:BASE) keeps the data-direction bit clear at the
// control register of each parallel port it may reach: the legacy ones and those the kernel lists.
TEST(DirectPort, KnowsTheControlRegisterOfEveryParallelPort) {
    ProcTree proc;
    proc.addPort(0, "53264\t54288\n");  // a card at 0xd010, its extended registers at 0xd410
    const auto ports = listParports(proc.root());
    struct Case {
        std::uint16_t address;
        bool control;
    };
    // The control register is the base plus 2: 0x3BC gives 0x3BE and 0xD010 gives 0xD012. The same
    // offset in an extended range, 0x77A or 0xD412, is a different register and must not have a
    // bit changed. 0x2 would match only if a base of zero were taken for a port.
    for (const Case c :
         {Case{0x37A, true}, Case{0x27A, true}, Case{0x3BE, true}, Case{0xD012, true},
          Case{0x378, false}, Case{0x379, false}, Case{0x37B, false}, Case{0xD010, false},
          Case{0xD011, false}, Case{0xD412, false}, Case{0x77A, false}, Case{0x2, false}})
        EXPECT_EQ(isParallelPortControl(c.address, ports), c.control) << hexAddress(c.address);
    // Without the kernel's list, the legacy ports only.
    EXPECT_FALSE(isParallelPortControl(0xD012, {}));
    EXPECT_TRUE(isParallelPortControl(0x27A, {}));
}

// Direct I/O reaches the registers of parallel ports and nothing else: a program with
// CAP_SYS_RAWIO for its port must not open the rest of the I/O space to its users.
TEST(DirectPort, ReachesParallelPortRegistersOnly) {
    ProcTree proc;
    proc.addPort(0, "888\t1912\n");
    proc.addPort(1, "53248\t54272\n");  // a card at 0xd000, its extended registers at 0xd400
    const auto ports = listParports(proc.root());
    struct Case {
        std::uint16_t address;
        bool allowed;
    };
    // Each port has two ranges of three addresses, and the legacy ones have their extended range
    // 0x400 higher: 0x278 leads to 0x678, so 0x67A is its last register. The cases just past an
    // edge, such as 0x37B, 0x77B, 0xD003 and 0xD403, catch a range that is one too long.
    for (const Case c :
         {Case{0x378, true},   Case{0x37A, true},  Case{0x37B, false},  Case{0x377, false},
          Case{0x778, true},   Case{0x77A, true},  Case{0x77B, false},  Case{0x278, true},
          Case{0x67A, true},   Case{0x3BC, true},  Case{0x3BE, true},   Case{0x7BC, true},
          Case{0xD000, true},  Case{0xD002, true}, Case{0xD003, false}, Case{0xD400, true},
          Case{0xD403, false}, Case{0x80, false},  Case{0xCF8, false},  Case{0xCFC, false},
          Case{0x1F0, false},  Case{0x0, false},   Case{0xFFFF, false}})
        EXPECT_EQ(isParallelPortRegister(c.address, ports), c.allowed) << hexAddress(c.address);
    // Without the kernel's list, the legacy ports only.
    EXPECT_TRUE(isParallelPortRegister(0x27A, {}));
    EXPECT_FALSE(isParallelPortRegister(0xD000, {}));

    // Refused before the kernel is asked: reads only, so that a broken check run as root would
    // still change nothing.
    for (std::uint16_t address : {0x80, 0xCF8}) {
        const auto e = errorOf([&] { DirectPort(proc.root()).read(address); });
        EXPECT_EQ(e.code, EACCES) << hexAddress(address);
        EXPECT_THAT(e.what(), Says("no direct I/O at " + hexAddress(address) +
                                   ": it is not a register of a parallel port (direct I/O "
                                   "reaches 0x378-0x37a, 0x778-0x77a, 0x278-0x27a"));
        // The card's two ranges end the list, after the legacy ones.
        EXPECT_THAT(e.what(), Says("0xd000-0xd002, 0xd400-0xd402 only)"));
    }
}

TEST_F(HardwareRoutes, AutoNeverGrantsDirectIoOutsideTheParallelPorts) {
    HardwareOptions o = options(true);
    // options() has set useDirect, so this route is taken on any processor, and a null function
    // selects the built-in opening.
    o.openDirect = nullptr;  // the real direct I/O, which refuses before asking the kernel
    HardwarePort port(std::move(o));
    const auto e = errorOf([&] { port.read(0xCF8); });
    EXPECT_THAT(e.what(), Says("direct I/O: no direct I/O at 0xcf8: it is not a register of a "
                               "parallel port"));
}

TEST(SharedControl, OneUsersValueIsSeenByTheNext) {
    TempDir dir;
    // The process's own group lets an ordinary user create the file with the right group, so this
    // test needs no root.
    const gid_t group = ::getegid();
    SharedControl first(dir.path().string(), 0, group);
    ASSERT_TRUE(first.usable());
    // No value yet is kept apart from a stored 0, which is a valid setting of the register.
    EXPECT_EQ(first.load(), std::nullopt);  // nobody has written the control register yet
    first.store(0x0B);
    // A new object finds the value in the file while the first is still open, as a second program
    // would.
    EXPECT_EQ(SharedControl(dir.path().string(), 0, group).load(), 0x0B);
    EXPECT_EQ(SharedControl(dir.path().string(), 1, group).load(), std::nullopt);  // other port
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("inpout32-parport0.control").c_str(), &st), 0);
    // The mode must be exactly 0660 whatever the umask: with the common 022 a plain creation would
    // leave 0640, and other members of the group could not store their value.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST(SharedControl, OnlyAFileThatNoUserOutsideThePortsGroupCouldWriteIsTrusted) {
    TempDir dir;
    const std::string path = dir.file("inpout32-parport0.control");
    // The link points to a file that does not exist. Following it would create that file, so the
    // check that it is still missing shows the link was refused and not merely found empty.
    fs::create_symlink(dir.file("elsewhere"), path);
    EXPECT_FALSE(SharedControl(dir.path().string(), 0, ::getegid()).usable());
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));

    fs::remove(path);
    std::ofstream(path) << "twelve";
    // Text that is no number counts as no value known; it raises no error and is not read as 0.
    EXPECT_EQ(SharedControl(dir.path().string(), 0, ::getegid()).load(), std::nullopt);

    // Skipping ends the test here, but the checks above have already run for every user.
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root to make";
    // Plain numbers do: chown as root needs no account behind them.
    const gid_t portGroup = 4242;
    const uid_t someone = 4343;
    struct Case {
        gid_t group;
        mode_t mode;
        bool trusted;
    };
    // The owner does not matter in the first case, because the file has the port's group and
    // nobody outside it can write. With 0666 anyone could. In the last two the file belongs to
    // another group, and its owner can write whatever the mode denies to others.
    for (const Case c : {Case{portGroup, 0660, true}, Case{portGroup, 0666, false},
                         Case{someone, 0644, false}, Case{someone, 0600, false}}) {
        fs::remove(path);
        std::ofstream(path) << "0x0b\n";
        ASSERT_EQ(::chown(path.c_str(), someone, c.group), 0);
        // Set explicitly, since the mode a new file gets depends on the umask.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const SharedControl control(dir.path().string(), 0, portGroup);
        EXPECT_EQ(control.usable(), c.trusted) << c.group << " " << std::oct << c.mode;
        // The file holds 0x0b in every case, so an empty result means that the value was withheld
        // and not that it was missing.
        EXPECT_EQ(control.load(), c.trusted ? std::optional<std::uint8_t>(0x0B) : std::nullopt);
    }
}

// The control file is never turned against anyone: a file another user made first keeps its
// owner, mode and contents, and so does a file of someone's linked under the control file's name.
TEST(SharedControl, NeverReownsOrWritesAFileItDidNotCreate) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root to make";
    TempDir dir;
    const std::string path = dir.file("inpout32-parport0.control");
    const gid_t portGroup = 4242;
    const uid_t someone = 4343;
    struct Expected {
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::string contents;
    };
    // A failed ASSERT inside the lambda ends only the lambda, so the test goes on to its next
    // part.
    auto expectUntouched = [](const std::string& file, const Expected& e) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, e.owner);
        EXPECT_EQ(st.st_gid, e.group);
        // The wider mask includes the set-user-ID, set-group-ID and sticky bits, so a change to
        // those is noticed too.
        EXPECT_EQ(st.st_mode & 07777, e.mode);
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, e.contents);
    };

    // Made first by another user.
    std::ofstream(path) << "0x0b\n";
    ASSERT_EQ(::chown(path.c_str(), someone, someone), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    {
        // The inner block destroys the object before the file is examined, so anything done on
        // closing would show up as well.
        const SharedControl control(dir.path().string(), 0, portGroup);
        EXPECT_FALSE(control.usable());
        // Storing through an unusable object is allowed and does nothing, so callers need not ask
        // usable() first.
        control.store(0x05);
    }
    expectUntouched(path, {someone, someone, 0644, "0x0b"});

    // root's private file, hard-linked to the control file's name.
    fs::remove(path);
    const std::string secret = dir.file("secret");
    std::ofstream(secret) << "root only\n";
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    // A hard link is the same file under a second name: it is a regular file, and a check for
    // symbolic links cannot catch it. Changing its group or mode to suit the control file would
    // open root's private data to the port's group.
    ASSERT_EQ(::link(secret.c_str(), path.c_str()), 0);
    {
        const SharedControl control(dir.path().string(), 0, portGroup);
        EXPECT_FALSE(control.usable());
        control.store(0x05);
    }
    // Examined under its first name, which shares owner, mode and contents with the linked one.
    expectUntouched(secret, {0, 0, 0600, "root only"});
}

TEST(SharedControl, TheSystemsOwnFolderIsUsedWhenItExists) {
    TempDir dir;
    const std::string system = dir.file("inpout32"), fallback = dir.file("lock");
    fs::create_directory(fallback);
    // The folders are tried in the order given. The first is missing here, so the second is taken,
    // and the missing one is not created.
    EXPECT_EQ(chooseShareFolder({system, fallback}), fallback);
    std::ofstream(system) << "";  // not a folder
    // A plain file under the preferred name is passed over like a missing one, since no control
    // file could be made inside it.
    EXPECT_EQ(chooseShareFolder({system, fallback}), fallback);
    fs::remove(system);
    fs::create_directory(system);
    EXPECT_EQ(chooseShareFolder({system, fallback}), system);
}

}  // namespace
