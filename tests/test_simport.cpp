// SPDX-License-Identifier: MIT
// The simulated I/O space: its file, its offsets, sharing between handles, and the errors a user
// can run into.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>

#include "libinpout32/sim/simport.h"
#include "support/errors.h"
#include "support/tempdir.h"
#include "support/terminal.h"

namespace {

using portlib::PrivateFolder;
using portlib::SimPort;
using testing_support::errorOf;
using testing_support::openTerminalInNewSession;
using testing_support::TempDir;

std::uint8_t byteInFile(const std::string& path, off_t offset) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::uint8_t value = 0;
    EXPECT_EQ(::pread(fd, &value, 1, offset), 1);
    ::close(fd);
    return value;
}

// A fresh simulated I/O space: its file in a folder of its own, and a port on it.
struct Space {
    TempDir dir;
    const std::string path = dir.file("space");
    SimPort port{path};
};

// Each test of the simulated port gets a fresh space.
class SimSpace : public ::testing::Test, protected Space {};

TEST_F(SimSpace, CreatesAZeroFilledPrivateFileOf65536Bytes) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 65536);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (std::uint16_t address : {0, 888, 65535}) EXPECT_EQ(port.read(address), 0);
    // Nothing is left behind from building the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(SimSpace, TheByteAtOffsetAIsTheRegisterAtAddressA) {
    port.write(888, 0xA5);
    port.write(0, 1);
    port.write(65535, 0xFF);
    EXPECT_EQ(byteInFile(path, 888), 0xA5);
    EXPECT_EQ(byteInFile(path, 889), 0);
    EXPECT_EQ(byteInFile(path, 0), 1);
    EXPECT_EQ(byteInFile(path, 65535), 0xFF);
    EXPECT_EQ(port.read(888), 0xA5);
}

TEST_F(SimSpace, TwoHandlesOnOneFileSeeEachOthersWrites) {
    SimPort second(path);
    port.write(888, 37);
    EXPECT_EQ(second.read(888), 37);
    second.write(888, 200);
    EXPECT_EQ(port.read(888), 200);
}

TEST_F(SimSpace, AnExistingSpaceKeepsItsContents) {
    SimPort(path).write(888, 99);
    EXPECT_EQ(SimPort(path).read(888), 99);
}

TEST_F(SimSpace, BadPlacesAndFilesAreRefusedWithTheirReason) {
    const std::string shortFile = dir.file("short");
    std::ofstream(shortFile) << "not a port";
    const std::string longFile = dir.file("long");
    { std::ofstream create(longFile); }
    std::filesystem::resize_file(longFile, 65537);

    EXPECT_EQ(errorOf([&] { SimPort{dir.file("missing/space")}; }).code, ENOENT);
    EXPECT_EQ(errorOf([&] { SimPort{shortFile}; }).code, EINVAL);
    EXPECT_EQ(errorOf([&] { SimPort{longFile}; }).code, EINVAL);
    EXPECT_EQ(errorOf([&] { SimPort{dir.path().string()}; }).code, EISDIR);
    const std::string what = errorOf([&] { SimPort{shortFile}; }).text;
    EXPECT_NE(what.find(shortFile), std::string::npos) << what;
    EXPECT_NE(what.find("65536"), std::string::npos) << what;

    // A link as the last part of the path, to a good space or to nowhere (where the open would
    // otherwise make the file the link points to), is refused and changes nothing.
    const std::string good = dir.file("good");
    SimPort{good}.write(888, 7);
    const std::string toGood = dir.file("to-good"), toNowhere = dir.file("to-nowhere");
    std::filesystem::create_symlink(good, toGood);
    std::filesystem::create_symlink(dir.file("nowhere"), toNowhere);
    for (const std::string& link : {toGood, toNowhere}) {
        const auto error = errorOf([&] { SimPort{link}; });
        EXPECT_EQ(error.code, ELOOP) << link;
        EXPECT_NE(error.text.find(link + " for reading and writing: it is a symbolic link"),
                  std::string::npos)
            << error.text;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
    EXPECT_EQ(SimPort{good}.read(888), 7);
}

// A terminal named as the simulated port is refused, and never becomes the controlling terminal
// of a process that has none (as a program started from a desktop menu).
TEST(SimPort, ATerminalIsRefusedAndNeverTakenAsControllingTerminal) {
    const auto seen = openTerminalInNewSession([](const std::string& path) { SimPort{path}; });
    EXPECT_EQ(seen.error, EINVAL);
    EXPECT_FALSE(seen.controlling);
}

// Runs body in a child process as an ordinary user when we are root (root may write any file),
// and returns the errno it saw.
int errorAsOrdinaryUser(const std::function<void()>& body) {
    if (::geteuid() != 0) return errorOf(body).code;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
        ::_exit(errorOf(body).code & 0xFF);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SimSpace, AFileWeMayNotWriteIsRefused) {
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(errorAsOrdinaryUser([&] { SimPort{path}; }), EACCES);
}

// Another program takes the file away under an open port: every later call fails with the
// reason, and a write never grows the file back.
TEST(SimPort, AFileCutOrRemovedUnderneathFailsEveryCall) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        int error;
        off_t sizeAfter;  // -1: the path no longer exists
    };
    const Case cases[] = {
        {"cut to nothing", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); },
         EIO, 0},
        {"cut below the register",
         [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 100), 0); }, EIO, 100},
        {"cut above the register",
         [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1000), 0); }, EIO, 1000},
        {"grown", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 70000), 0); }, EIO,
         70000},
        {"removed", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }, ENOENT, -1},
        {"cut, then removed",
         [](const std::string& p) {
             ASSERT_EQ(::truncate(p.c_str(), 0), 0);
             ASSERT_EQ(::unlink(p.c_str()), 0);
         },
         ENOENT, -1},
        {"replaced by a fresh file",
         [](const std::string& p) {
             ASSERT_EQ(::unlink(p.c_str()), 0);
             SimPort{p};
         },
         ENOENT, 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Space fresh;
        auto& [dir, path, port] = fresh;
        port.write(888, 7);
        c.change(path);
        EXPECT_EQ(errorOf([&] { port.read(888); }).code, c.error);
        EXPECT_EQ(errorOf([&] { port.write(888, 9); }).code, c.error);
        EXPECT_EQ(errorOf([&] { port.write(65535, 9); }).code, c.error);
        struct stat st {};
        if (c.sizeAfter < 0) {
            EXPECT_NE(::stat(path.c_str(), &st), 0);
        } else {
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_size, c.sizeAfter);
        }
    }
}

TEST_F(SimSpace, TheReasonNamesTheFileAndWhatHappened) {
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    const std::string cut = errorOf([&] { port.read(888); }).text;
    EXPECT_NE(cut.find(path + " now holds 0 bytes, not 65536"), std::string::npos) << cut;
    ASSERT_EQ(::unlink(path.c_str()), 0);
    const std::string removed = errorOf([&] { port.write(888, 1); }).text;
    EXPECT_NE(removed.find(path + " has been removed"), std::string::npos) << removed;
}

// Each test sets the variables that choose the default file, and gets them back afterwards.
class DefaultSimPath : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames)
            if (const char* value = std::getenv(name)) saved_[name] = value;
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : kNames)
            if (saved_.count(name))
                ::setenv(name, saved_[name].c_str(), 1);
            else
                ::unsetenv(name);
    }
    static constexpr const char* kNames[] = {"XDG_RUNTIME_DIR", "XDG_STATE_HOME", "HOME"};
    TempDir dir_;
    std::map<std::string, std::string> saved_;
};

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(DefaultSimPath, LivesInAPrivateFolderOfTheRuntimeDirectory) {
    const auto port = portlib::defaultSimPort();
    EXPECT_EQ(port->path(), dir_.file("inpout32/io-space"));
    EXPECT_EQ(modeOf(dir_.file("inpout32")), 0700u);
    port->write(888, 5);
    EXPECT_EQ(byteInFile(dir_.file("inpout32/io-space"), 888), 5);
    EXPECT_EQ(portlib::defaultSimPort()->read(888), 5);
}

// Without a runtime folder (root, cron, ssh without a session) the file lies in the user's own
// state folder, made private where it is missing, never in a shared place another user could take.
TEST_F(DefaultSimPath, WithoutARuntimeFolderLivesInTheUsersStateFolder) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("HOME", dir_.file("home").c_str(), 1);
    struct Case {
        const char* stateHome;  // nullptr: unset
        std::string folder;     // the folder of the file, under dir_
    };
    for (const Case& c : {Case{nullptr, "home/.local/state/inpout32"},
                          Case{"relative/state", "home/.local/state/inpout32"},
                          Case{"", "home/.local/state/inpout32"},
                          Case{"/state/of/mine", "state/of/mine/inpout32"}}) {
        std::filesystem::remove_all(dir_.file("home"));
        std::filesystem::remove_all(dir_.file("state"));
        ::mkdir(dir_.file("home").c_str(), 0755);
        if (c.stateHome && c.stateHome[0] == '/')
            ::setenv("XDG_STATE_HOME", (dir_.path().string() + c.stateHome).c_str(), 1);
        else if (c.stateHome)
            ::setenv("XDG_STATE_HOME", c.stateHome, 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        const auto port = portlib::defaultSimPort();
        EXPECT_EQ(port->path(), dir_.file(c.folder + "/io-space")) << c.folder;
        // Every folder made on the way is private; the home folder is left as it was.
        std::filesystem::path made = dir_.file(c.folder);
        for (; made != dir_.path() && made != dir_.path() / "home"; made = made.parent_path())
            EXPECT_EQ(modeOf(made.string()), 0700u) << made;
        EXPECT_EQ(modeOf(dir_.file("home")), 0755u);
        port->write(888, 7);
        EXPECT_EQ(portlib::defaultSimPort()->read(888), 7) << c.folder;
    }
}

// A runtime folder that the XDG rules do not let us use is passed over for the state folder, as
// if there were none: a relative path (even to a private folder), one that others may enter,
// another user's (root's environment after `su` without `-` has the user's), a missing one.
TEST_F(DefaultSimPath, ARuntimeFolderThatIsNotPrivatelyOursIsPassedOver) {
    ::setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
    ::mkdir(dir_.file("private").c_str(), 0700);
    ::mkdir(dir_.file("open").c_str(), 0700);
    ::chmod(dir_.file("open").c_str(), 0755);
    ::mkdir(dir_.file("theirs").c_str(), 0700);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(dir_.file("theirs").c_str(), 65534, 65534), 0);
    }
    struct Case {
        const char* what;
        std::string runtime;
    };
    for (const Case& c :
         {Case{"a relative path", std::filesystem::relative(dir_.file("private")).string()},
          Case{"mode 0755", dir_.file("open")}, Case{"another user's", dir_.file("theirs")},
          Case{"missing", dir_.file("missing")}}) {
        if (c.runtime == dir_.file("theirs") && !root) continue;  // only root can give it away
        ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        const auto port = portlib::defaultSimPort();
        EXPECT_EQ(port->path(), dir_.file("state/inpout32/io-space")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(c.runtime + "/inpout32")) << c.what;
    }
}

TEST_F(DefaultSimPath, RefusesAFolderOthersCanWriteOrALink) {
    ASSERT_EQ(::mkdir(dir_.file("inpout32").c_str(), 0777), 0);
    ::chmod(dir_.file("inpout32").c_str(), 0777);
    EXPECT_EQ(errorOf([] { portlib::defaultSimPort(); }).code, EPERM);

    std::filesystem::remove(dir_.file("inpout32"));
    ASSERT_EQ(::mkdir(dir_.file("elsewhere").c_str(), 0700), 0);
    std::filesystem::create_directory_symlink(dir_.file("elsewhere"), dir_.file("inpout32"));
    EXPECT_EQ(errorOf([] { portlib::defaultSimPort(); }).code, EPERM);

    // The same in the state folder.
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_STATE_HOME", dir_.path().c_str(), 1);
    EXPECT_EQ(errorOf([] { portlib::defaultSimPort(); }).code, EPERM);
}

// Once checked, the private folder is the one used: swapped afterwards (renamed away by whoever
// owns the folder above it, another folder or a link put in its place), the port's file is
// made in the folder that was checked, and nothing reaches the one planted.
TEST_F(DefaultSimPath, AFolderSwappedAfterItsCheckIsNeverReached) {
    for (const bool link : {false, true}) {
        std::filesystem::remove_all(dir_.file("inpout32"));
        std::filesystem::remove_all(dir_.file("checked"));
        std::filesystem::remove_all(dir_.file("planted"));
        const PrivateFolder folder("for the simulated port");
        ASSERT_EQ(::rename(dir_.file("inpout32").c_str(), dir_.file("checked").c_str()), 0);
        ASSERT_EQ(::mkdir(dir_.file("planted").c_str(), 0700), 0);
        if (link)
            ASSERT_EQ(::symlink("planted", dir_.file("inpout32").c_str()), 0);
        else
            ASSERT_EQ(::rename(dir_.file("planted").c_str(), dir_.file("inpout32").c_str()), 0);
        const std::string planted = dir_.file(link ? "planted" : "inpout32");
        SimPort(folder, "io-space").write(888, 9);
        EXPECT_TRUE(std::filesystem::is_empty(planted)) << (link ? "a link" : "a folder");
        EXPECT_EQ(byteInFile(dir_.file("checked/io-space"), 888), 9);
    }
}

}  // namespace
