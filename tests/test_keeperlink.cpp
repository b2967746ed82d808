// SPDX-License-Identifier: MIT
// The program's end of its keeper, against the built inpout32-keeper: which ports get one, its
// refusal reported with its reason, and the goodbye that leaves the port as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "libinpout32/keeper/keeperlink.h"
#include "libinpout32/sim/simport.h"
#include "support/errors.h"
#include "support/tempdir.h"

namespace {

using portlib::KeeperLink;
using portlib::Keeping;
using testing_support::errorOf;
using testing_support::TempDir;

TEST(KeeperLink, StartsOnlyForThePortsItKeeps) {
    for (Keeping::Way way : {Keeping::Way::Own, Keeping::Way::Unkept}) {
        const KeeperLink link = KeeperLink::start({way}, "gpio:gpiochip0:0-7", "/nonexistent");
        EXPECT_EQ(link.pid(), -1);
    }
}

TEST(KeeperLink, AGoodbyeLeavesThePortAsItIsAndTheKeeperReaped) {
    TempDir dir;
    const std::string path = dir.file("space");
    portlib::SimPort port(path);
    pid_t pid = -1;
    {
        const KeeperLink link =
            KeeperLink::start(port.keeping(), ("sim:" + path).c_str(), INPOUT32_KEEPER_PATH);
        pid = link.pid();
        ASSERT_GT(pid, 0);
        port.write(0x378, 0x55);
    }
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // reaped already
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(port.read(0x378), 0x55);
}

TEST(KeeperLink, TheKeepersRefusalComesWithItsReason) {
    TempDir dir;
    const std::string path = dir.file("short");
    posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    const auto e = errorOf([&] {
        KeeperLink::start({Keeping::Way::SimFile, fd.get()}, ("sim:" + path).c_str(),
                          INPOUT32_KEEPER_PATH);
    });
    EXPECT_EQ(e.code, EINVAL);
    EXPECT_NE(e.text.find("refused the port: the simulated port " + path + " holds 0 bytes"),
              std::string::npos)
        << e.text;
}

}  // namespace
