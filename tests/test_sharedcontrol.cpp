// SPDX-License-Identifier: MIT
// The control register's value shared between the port's users through a file, and the trust
// rules that keep that file from being turned against anyone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "libinpout32/parallel/sharedcontrol.h"
#include "support/tempdir.h"

namespace {

using namespace portlib;
using testing_support::TempDir;
namespace fs = std::filesystem;

// The port's group and another user, for the other users' files that the cases run as root make.
const gid_t kPortGroup = 4242;
const uid_t kSomeone = 4343;

TEST(SharedControl, OneUsersValueIsSeenByTheNext) {
    TempDir dir;
    const gid_t group = ::getegid();
    SharedControl first(dir.path().string(), 0, group);
    ASSERT_TRUE(first.usable());
    EXPECT_EQ(first.load(), std::nullopt);  // nobody has written the control register yet
    first.store(0x0B);
    EXPECT_EQ(SharedControl(dir.path().string(), 0, group).load(), 0x0B);
    EXPECT_EQ(SharedControl(dir.path().string(), 1, group).load(), std::nullopt);  // other port
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("inpout32-parport0.control").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST(SharedControl, OnlyAFileThatNoUserOutsideThePortsGroupCouldWriteIsTrusted) {
    TempDir dir;
    const std::string path = dir.file("inpout32-parport0.control");
    fs::create_symlink(dir.file("elsewhere"), path);
    EXPECT_FALSE(SharedControl(dir.path().string(), 0, ::getegid()).usable());
    EXPECT_FALSE(fs::exists(dir.file("elsewhere")));

    fs::remove(path);
    std::ofstream(path) << "twelve";
    EXPECT_EQ(SharedControl(dir.path().string(), 0, ::getegid()).load(), std::nullopt);

    if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root to make";
    struct Case {
        gid_t group;
        mode_t mode;
        bool trusted;
    };
    for (const Case c : {Case{kPortGroup, 0660, true}, Case{kPortGroup, 0666, false},
                         Case{kSomeone, 0644, false}, Case{kSomeone, 0600, false}}) {
        fs::remove(path);
        std::ofstream(path) << "0x0b\n";
        ASSERT_EQ(::chown(path.c_str(), kSomeone, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const SharedControl control(dir.path().string(), 0, kPortGroup);
        EXPECT_EQ(control.usable(), c.trusted) << c.group << " " << std::oct << c.mode;
        EXPECT_EQ(control.load(), c.trusted ? std::optional<std::uint8_t>(0x0B) : std::nullopt);
    }
}

// The control file is never turned against anyone: a file another user made first keeps its
// owner, mode and contents, and so does a file of someone's linked under the control file's name.
TEST(SharedControl, NeverReownsOrWritesAFileItDidNotCreate) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root to make";
    TempDir dir;
    const std::string path = dir.file("inpout32-parport0.control");
    struct Expected {
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::string contents;
    };
    auto expectUntouched = [](const std::string& file, const Expected& e) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, e.owner);
        EXPECT_EQ(st.st_gid, e.group);
        EXPECT_EQ(st.st_mode & 07777, e.mode);
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, e.contents);
    };

    // Made first by another user.
    std::ofstream(path) << "0x0b\n";
    ASSERT_EQ(::chown(path.c_str(), kSomeone, kSomeone), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    {
        const SharedControl control(dir.path().string(), 0, kPortGroup);
        EXPECT_FALSE(control.usable());
        control.store(0x05);
    }
    expectUntouched(path, {kSomeone, kSomeone, 0644, "0x0b"});

    // root's private file, hard-linked to the control file's name.
    fs::remove(path);
    const std::string secret = dir.file("secret");
    std::ofstream(secret) << "root only\n";
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(::link(secret.c_str(), path.c_str()), 0);
    {
        const SharedControl control(dir.path().string(), 0, kPortGroup);
        EXPECT_FALSE(control.usable());
        control.store(0x05);
    }
    expectUntouched(secret, {0, 0, 0600, "root only"});
}

TEST(SharedControl, TheSystemsOwnFolderIsUsedWhenItExists) {
    TempDir dir;
    const std::string system = dir.file("inpout32"), fallback = dir.file("lock");
    fs::create_directory(fallback);
    EXPECT_EQ(chooseShareFolder({system, fallback}), fallback);
    std::ofstream(system) << "";  // not a folder
    EXPECT_EQ(chooseShareFolder({system, fallback}), fallback);
    fs::remove(system);
    fs::create_directory(system);
    EXPECT_EQ(chooseShareFolder({system, fallback}), system);
}

}  // namespace
