// SPDX-License-Identifier: MIT
// The hardware port's routes: ppdev, then direct I/O where allowed, on a fake /proc and /dev; the
// choice of port, its notice and the texts of the errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "libinpout32/backend.h"
#include "libinpout32/parallel/directport.h"
#include "libinpout32/parallel/hardwareport.h"
#include "libinpout32/sim/simport.h"
#include "posix/error.h"
#include "support/errors.h"
#include "support/proctree.h"
#include "support/tempdir.h"

namespace {

using namespace portlib;
using ::testing::HasSubstr;
using namespace testing_support;
namespace fs = std::filesystem;

// HardwarePort on a fake /proc and /dev, with direct I/O replaced by a simulated port or by a
// refusal, so that no test ever touches a real I/O port.
class HardwareRoutes : public ::testing::Test {
protected:
    HardwareOptions options(bool directWorks) {
        HardwareOptions o;
        o.useDirect = true;  // the stand-in below, on any processor
        o.devRoot = dev.path().string();
        o.ppdev.procRoot = proc.root();
        o.ppdev.shareFolders = {dev.path().string()};
        o.openDirect = [this, directWorks](std::uint16_t address) -> std::unique_ptr<Backend> {
            // Noted before the refusal, so the list holds attempts and not just successes.
            directAddresses.push_back(address);
            if (!directWorks)
                posix::throwErrno(EPERM, {"ioperm for " + hexAddress(address) + " refused",
                                          "CAP_SYS_RAWIO needed for direct access"});
            // One file backs every opening, so what is written through one address's backend can
            // be read through another's or by a SimPort the test opens itself.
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
    proc.addPort(0, "632\t1656\n");
    HardwarePort port(options(false));
    const auto e = errorOf([&] { port.write(0x278, 1); });
    // The code is that of ppdev, the first route, although direct I/O failed later with EPERM; the
    // text carries both.
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_STREQ(e.what(),
                 ("cannot reach I/O address 0x278: ppdev: cannot open " + dev.file("parport0") +
                  ": No such file or directory; load the ppdev driver (sudo modprobe ppdev); "
                  "direct I/O: ioperm for 0x278 refused: Operation not permitted; CAP_SYS_RAWIO "
                  "needed for direct access; or use the simulated port with INPOUT32_DEVICE=sim")
                     .c_str());
    // 0x3BC belongs to no listed port, so this time ppdev fails without a device path to name.
    EXPECT_THAT(errorOf([&] { port.write(0x3BC, 1); }).what(),
                HasSubstr("ppdev: no parallel port at 0x3bc (the kernel lists parport0 at 0x278); "
                     "direct I/O: ioperm for 0x3bc refused"));
}

// The only port, wherever it sits, serves the programs' addresses; the notice says so once.
TEST_F(HardwareRoutes, TheOnlyPortServesTheProgramsAddresses) {
    // In decimal, as the kernel writes it: 53264 is 0xD010.
    proc.addPort(1, "53264\t53256\n");
    HardwarePort port(options(true));
    port.write(0x378, 0x5A);
    port.write(0x37A, 0x04);
    EXPECT_EQ(port.read(0x378), 0x5A);
    // Openings are remembered under the address the caller gave. 0x378 has already led to 0xD010,
    // yet asking for 0xD010 itself opens it again, hence its two entries in the list below.
    EXPECT_EQ(port.read(0xD010), 0x5A);  // its own address reaches it too
    SimPort space(proc.file("space"));
    EXPECT_EQ(space.read(0xD010), 0x5A);
    EXPECT_EQ(space.read(0xD012), 0x04);
    // The write was moved and not doubled: the byte at the programs' own address is still zero.
    EXPECT_EQ(space.read(0x378), 0);
    EXPECT_EQ(space.read(0x37A), 0);
    // Direct I/O was asked for the port's own registers (for 0x378, 0x37A, 0xD010).
    EXPECT_EQ(directAddresses, (std::vector<std::uint16_t>{0xD010, 0xD012, 0xD010}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "no parallel port at 0x378; using the only one the kernel lists, parport1 at "
              "0xd010 (" +
                  dev.file("parport1") +
                  "), for I/O addresses 0x378 to 0x37a. To "
                  "choose a port, set INPOUT32_DEVICE=ppdev:" +
                  dev.path().string() + "/parportN (parport list shows the ports)");

    // Offset 1 from 0x378 becomes 0xD011, and the error shows both addresses. The refused attempt
    // is added to directAddresses as well, so this has to follow the check of that list.
    const auto e = errorOf([&] { HardwarePort(options(false)).read(0x379); });
    EXPECT_THAT(e.what(), HasSubstr("cannot reach I/O address 0x379 (parport1 at 0xd010 (" +
                               dev.file("parport1") + "), at 0xd011): ppdev: cannot open"));
    EXPECT_THAT(e.what(), HasSubstr("direct I/O: ioperm for 0xd011 refused"));
}

TEST_F(HardwareRoutes, SeveralPortsAndNoneAt0x378AreTheUsersChoice) {
    proc.addPort(0, "632\n");
    // 57344 is 0xE000; with 632, which is 0x278, there are two candidates and no reason to prefer
    // either.
    proc.addPort(1, "57344\n");
    HardwarePort port(options(true));
    const auto e = errorOf([&] { port.write(0x378, 1); });
    EXPECT_EQ(e.code, ENODEV);
    EXPECT_THAT(e.what(), HasSubstr("no parallel port at 0x378, and the kernel lists 2: parport0 at "
                               "0x278 (" +
                               dev.file("parport0") +
                               "), chosen with INPOUT32_DEVICE=ppdev:" + dev.file("parport0")));
    EXPECT_THAT(e.what(), HasSubstr("parport1 at 0xe000"));
    // Nothing was opened or announced: an unclear choice stops the call before any route, and a
    // working direct I/O does not rescue it.
    EXPECT_TRUE(directAddresses.empty());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(SimPort(proc.file("space")).read(0x378), 0);
}

TEST_F(HardwareRoutes, NoDriverLoadedIsNamed) {
    // Without this folder the list of ports is empty, which is no error in itself; the text has to
    // tell the user what to load.
    fs::remove_all(proc.folder());
    HardwarePort port(options(false));
    EXPECT_THAT(errorOf([&] { port.read(0x378); }).what(),
                HasSubstr("ppdev: no parallel port at 0x378 (the kernel lists no parallel port: load "
                     "its driver with sudo modprobe parport_pc)"));
}

TEST_F(HardwareRoutes, APortWhoseDeviceCannotBeOpenedGivesThatReason) {
    proc.addPort(0, "888\t1912\n");
    HardwarePort port(options(false));
    const auto missing = errorOf([&] { port.read(0x37A); });
    EXPECT_EQ(missing.code, ENOENT);
    EXPECT_THAT(missing.what(), HasSubstr("ppdev: cannot open " + dev.file("parport0") +
                                     ": No such file or directory; load the ppdev driver"));
    EXPECT_THAT(missing.what(), HasSubstr("direct I/O: ioperm for 0x37a refused"));

    // The file now exists but is no device. The second read, on the same object, reports this new
    // reason, so the earlier failure at 0x37A was not carried over to 0x378.
    std::ofstream(dev.file("parport0")) << "not a device";
    EXPECT_EQ(errorOf([&] { port.read(0x378); }).code, ENOTTY);
}

TEST_F(HardwareRoutes, DirectIoServesWhatPpdevCannotAndIsOpenedOncePerAddress) {
    fs::remove_all(proc.folder());
    HardwarePort port(options(true));
    port.write(0x378, 0xA5);
    EXPECT_EQ(port.read(0x378), 0xA5);
    port.write(0x378, 0x5A);
    EXPECT_EQ(SimPort(proc.file("space")).read(0x378), 0x5A);
    // Three calls at one address, one opening: the backend is kept after the first call.
    EXPECT_EQ(directAddresses, std::vector<std::uint16_t>{0x378});
    EXPECT_TRUE(notices.empty());
}

TEST_F(HardwareRoutes, PpdevAloneNeverFallsBackToDirectIo) {
    HardwareOptions o = options(true);
    o.useDirect = false;
    HardwarePort port(std::move(o));
    const auto e = errorOf([&] { port.write(0x378, 1); });
    EXPECT_EQ(e.code, ENODEV);
    EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("direct I/O")));
    EXPECT_TRUE(directAddresses.empty());
}

// auto takes direct I/O after ppdev where the processor has it (x86), and ppdev alone elsewhere.
TEST_F(HardwareRoutes, AutoFallsBackToDirectIoOnX86Only) {
    HardwareOptions o = options(true);
    // Replaces the forced true with the default for the processor the test runs on, which
    // kDirectIo must then agree with.
    o.useDirect = HardwareOptions{}.useDirect;
    HardwarePort port(std::move(o));
    if (kDirectIo) {
        port.write(0x378, 0x5A);
        EXPECT_EQ(SimPort(proc.file("space")).read(0x378), 0x5A);
        EXPECT_EQ(directAddresses, std::vector<std::uint16_t>{0x378});
    } else {
        const auto e = errorOf([&] { port.write(0x378, 1); });
        EXPECT_EQ(e.code, ENODEV);
        EXPECT_THAT(e.what(), HasSubstr("ppdev: no parallel port at 0x378"));
        EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("direct I/O")));
        EXPECT_TRUE(directAddresses.empty());
    }
}

TEST_F(HardwareRoutes, AutoNeverGrantsDirectIoOutsideTheParallelPorts) {
    HardwareOptions o = options(true);
    // With no function set the built-in direct I/O is used. 0xCF8 is a register of no parallel
    // port, so the refusal comes from the address check, with or without the right to use I/O
    // ports.
    o.openDirect = nullptr;  // the real direct I/O, which refuses before asking the kernel
    HardwarePort port(std::move(o));
    const auto e = errorOf([&] { port.read(0xCF8); });
    EXPECT_THAT(e.what(), HasSubstr("direct I/O: no direct I/O at 0xcf8: it is not a register of a "
                               "parallel port"));
}

}  // namespace
