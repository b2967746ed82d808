// SPDX-License-Identifier: MIT
// The program's end of its keeper, against the built inpout32-keeper: which ports get one, its
// refusal reported with its reason, and the goodbye that leaves the port as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

bool isFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The keeper in its listening form, as a process, on a plain file in the place of a request: it
// takes its command line and descriptors, hands the "request" over, and, since a plain file's
// lines are never outputs, lets them go and ends once its program has said goodbye.
TEST(KeeperLink, TheKeeperHoldsLinesAsAProgramOfItsOwn) {
    TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string lines = runtime.file("lines");
    ::close(::open(lines.c_str(), O_RDWR | O_CREAT, 0600));
    const portlib::GpioHolderSocket socket = portlib::gpioHolderSocket("gpio-data-keeper");
    const portlib::GpioHolderStarter starter{[](const portlib::GpioHolderSetup& setup) {
                                                 portlib::startLineHolder(setup,
                                                                          INPOUT32_KEEPER_PATH);
                                             },
                                             isFile};
    {
        portlib::GpioHolderLink link(socket, true, starter, "lines 0-7", [&] {
            std::vector<portlib::GpioHeldLines> held(1);
            held[0].count = 8;
            held[0].chip = ::open(lines.c_str(), O_RDONLY | O_CLOEXEC);
            held[0].request.reset(::open(lines.c_str(), O_RDWR | O_CLOEXEC));
            return held;
        });
        const auto requests = link.takeRequests();
        ASSERT_EQ(requests.size(), 1u);
        const unsigned char byte = 0x5a;
        ASSERT_EQ(::pwrite(requests[0].get(), &byte, 1, 0), 1);
        const auto state = portlib::askGpioHolder(socket).state;
        ASSERT_TRUE(state);
        EXPECT_EQ(state->programs, 1u);
        EXPECT_EQ(state->lineText(), "lines 0-7");
        EXPECT_NE(state->pid, ::getpid());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::filesystem::exists(socket.path()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::exists(socket.path())) << "the holder did not end";
}

TEST(KeeperLink, AHolderWithoutItsKeeperSaysWhatIsMissing) {
    portlib::GpioHolderSetup setup;
    setup.listener = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    setup.folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto e =
        errorOf([&] { portlib::startLineHolder(setup, "/nonexistent/inpout32-keeper"); });
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_NE(e.text.find("/nonexistent/inpout32-keeper: No such file or directory; "),
              std::string::npos)
        << e.text;
    ::close(setup.listener);
    ::close(setup.folder);
}

}  // namespace
