// SPDX-License-Identifier: MIT
// The keeper's logic: what its command line may ask, how it tells a goodbye from a vanishing,
// and the 0 it writes through the program's own descriptor of the simulated port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "libinpout32/keeper/keeper.h"
#include "libinpout32/keeper/keeperprotocol.h"
#include "libinpout32/sim/simport.h"
#include "support/errors.h"
#include "support/tempdir.h"

namespace {

using portlib::keeper::Ending;
using portlib::keeper::KeptPort;
using portlib::keeper::parseWatch;
using portlib::keeper::Watch;
using testing_support::errorOf;
using testing_support::TempDir;

Watch watchOf(const std::vector<const char*>& arguments) {
    return parseWatch(static_cast<int>(arguments.size()), arguments.data());
}

TEST(KeeperWatch, TakesTheSimulatedPortAndTheDevicesItReopens) {
    for (const char* setting : {"sim", "sim:/tmp/space"}) {
        const Watch watch = watchOf({"sim", setting});
        EXPECT_EQ(watch.kind, Watch::Kind::Sim);
        EXPECT_EQ(watch.setting, setting);
    }
    for (const char* setting : {"auto", "ppdev", "ppdev:/dev/parport0", "direct", "direct:0x278"})
        EXPECT_EQ(watchOf({"device", setting}).kind, Watch::Kind::Device) << setting;
}

TEST(KeeperWatch, RefusesWhatIsKeptOtherwiseOrMisspelt) {
    const std::vector<std::vector<const char*>> refused = {
        {"device", "gpio:gpiochip0:0-7"},  // the GPIO holder keeps the lines
        {"device", "ssh:pi"},              // would start ssh; the far side keeps its port
        {"device", "sim:/tmp/space"},      // the file is kept through its descriptor
        {"device", "nonsense"},
        {"file", "sim"},
        {"sim"},
        {"sim", "sim", "more"},
    };
    for (const auto& arguments : refused)
        EXPECT_THROW(watchOf(arguments), std::invalid_argument) << arguments.size();
}

// A socket pair: the program's end and the keeper's.
struct Pair {
    posix::UniqueFd program, keeper;
    Pair() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        program.reset(ends[0]);
        keeper.reset(ends[1]);
    }
};

TEST(KeeperEnding, AGoodbyeBeforeTheCloseIsAnOrderlyEndAndAnythingElseAVanishing) {
    struct Case {
        std::string sent;
        Ending ending;
    };
    for (const Case& c : {Case{"", Ending::Vanished}, Case{"x", Ending::Vanished},
                          Case{std::string(1, portlib::keeper::kGoodbye), Ending::Goodbye}}) {
        Pair pair;
        ASSERT_EQ(::send(pair.program.get(), c.sent.data(), c.sent.size(), 0),
                  static_cast<ssize_t>(c.sent.size()));
        pair.program.reset();
        EXPECT_EQ(portlib::keeper::awaitEnd(pair.keeper.get()), c.ending) << c.sent;
    }
}

// A simulated port as a program has it, and the keeper's copy of its descriptor.
struct Kept {
    TempDir dir;
    const std::string path = dir.file("space");
    portlib::SimPort program{path};
    KeptPort keeper{{Watch::Kind::Sim, "sim:" + path},
                    posix::UniqueFd(::fcntl(program.keeping().fd, F_DUPFD_CLOEXEC, 3))};
};

TEST(KeptSimPort, ZeroesTheDataRegisterThroughTheProgramsOwnFile) {
    Kept kept;
    kept.program.write(0x378, 0x55);
    kept.program.write(0x37A, 0x0B);
    kept.keeper.zero();
    EXPECT_EQ(kept.program.read(0x378), 0);
    EXPECT_EQ(kept.program.read(0x37A), 0x0B);  // the data register alone
}

TEST(KeptSimPort, WritesNothingToAFileRemovedOrResizedSince) {
    Kept removed;
    ::unlink(removed.path.c_str());
    EXPECT_EQ(errorOf([&] { removed.keeper.zero(); }).code, ENOENT);
    EXPECT_NE(::access(removed.path.c_str(), F_OK), 0);  // not made again

    Kept resized;
    ASSERT_EQ(::truncate(resized.path.c_str(), 100), 0);
    EXPECT_EQ(errorOf([&] { resized.keeper.zero(); }).code, EIO);
}

TEST(KeptSimPort, RefusesADescriptorThatIsNoSimulatedPort) {
    TempDir dir;
    const std::string path = dir.file("short");
    posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    EXPECT_EQ(errorOf([&] {
                  KeptPort({Watch::Kind::Sim, "sim:" + path}, std::move(fd));
              }).code,
              EINVAL);
}

}  // namespace
