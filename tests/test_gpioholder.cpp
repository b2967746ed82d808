// SPDX-License-Identifier: MIT
// The holder's rules where no chip is needed: its "lines" are a byte of a plain file, read and
// written through the descriptor it hands over, as a program reads and writes a GPIO request.
// When it starts, whom it serves, what a vanished program leaves, when it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libinpout32/gpio/gpiochips.h"
#include "libinpout32/gpio/gpioholder.h"
#include "libinpout32/keeper/lineholder.h"
#include "support/errors.h"
#include "support/tempdir.h"

namespace {

using namespace portlib;
using testing_support::errorOf;
using testing_support::TempDir;

// The lines as a byte of a plain file.
class FileOps final : public GpioLineOps {
public:
    int levels(int request, std::uint64_t* levels) override {
        unsigned char byte = 0;
        if (::pread(request, &byte, 1, 0) != 1) return EIO;
        *levels = byte;
        return 0;
    }
    int zero(int request) override {
        const unsigned char byte = 0;
        return ::pwrite(request, &byte, 1, 0) == 1 ? 0 : EIO;
    }
    bool isOutput(int, unsigned) override { return true; }
};

bool isFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A holder as the keeper runs it, on plain files: in a process of its own that belongs to no
// program, with no descriptor but its own and the standard ones.
void startFileHolder(const GpioHolderSetup& setup) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        const std::vector<int> keep = keeper::holderDescriptors(setup);
        for (int fd = 3; fd < 1024; ++fd)
            if (std::find(keep.begin(), keep.end(), fd) == keep.end()) ::close(fd);
        FileOps ops;
        ::_exit(keeper::holdLines(setup, ops));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

const GpioHolderStarter kFileStarter{startFileHolder, isFile};

// Another user, as root plays one: uid 65534 in what the kernel records for a socket (the
// effective user), root's access to the folder still (the file system's user).
constexpr uid_t kNobody = 65534;
bool becomeNobody() { return ::setresuid(-1, kNobody, -1) == 0 && (::setfsuid(0), true); }

// The exit status of child, or -1.
int statusOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Whether condition holds within 3 s, the bound a vanished program's lines go dark in.
template <typename Condition>
bool within3s(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class GpioHolder : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        lines_ = runtime_.file("lines");
        ::close(::open(lines_.c_str(), O_RDWR | O_CREAT, 0600));
        socket_ = gpioHolderSocket("gpio-data-test");
    }
    void TearDown() override {
        // A holder left behind ends once a last program finds its lines at 0 and leaves.
        set(0);
        if (std::filesystem::exists(socket_.path())) link().reset();
        within3s([&] { return !std::filesystem::exists(socket_.path()); });
    }

    // Our program's link; each start of a holder is counted.
    std::unique_ptr<GpioHolderLink> link(bool zeroes = true,
                                         const GpioHolderStarter& starter = kFileStarter) {
        return std::make_unique<GpioHolderLink>(socket_, zeroes, starter, "lines 0,1", [&] {
            ++starts_;
            std::vector<GpioHeldLines> held(1);
            held[0].count = 8;
            held[0].request.reset(::open(lines_.c_str(), O_RDWR | O_CLOEXEC));
            return held;
        });
    }

    // Writes through a link's request, as a program writes its lines.
    static void write(GpioHolderLink& link, unsigned char byte) {
        auto requests = link.takeRequests();
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_EQ(::pwrite(requests[0].get(), &byte, 1, 0), 1);
    }
    void set(unsigned char byte) const {
        const int fd = ::open(lines_.c_str(), O_RDWR);
        ASSERT_EQ(::pwrite(fd, &byte, 1, 0), 1);
        ::close(fd);
    }
    unsigned char level() const {
        unsigned char byte = 0xEE;
        const int fd = ::open(lines_.c_str(), O_RDONLY);
        EXPECT_EQ(::pread(fd, &byte, 1, 0), 1);
        ::close(fd);
        return byte;
    }
    bool running() const { return askGpioHolder(socket_).state.has_value(); }
    // A bare connection to the holder, as any program of this user may make.
    posix::UniqueFd connectRaw() const {
        posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket_.path().copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    // A program that writes byte and vanishes (no goodbye).
    void vanishAfterWriting(unsigned char byte) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                auto vanishing = link();
                auto requests = vanishing->takeRequests();
                if (requests.size() != 1 || ::pwrite(requests[0].get(), &byte, 1, 0) != 1)
                    ::_exit(2);
                ::_exit(0);  // no destructor: no goodbye
            } catch (const std::exception&) {
                ::_exit(3);  // never back into the tests, which would remove the folder
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(status, 0);
    }

    TempDir runtime_;
    std::string lines_;
    GpioHolderSocket socket_;
    int starts_ = 0;
};

TEST_F(GpioHolder, StartsOnceAndServesEveryProgram) {
    auto first = link();
    auto second = link();
    EXPECT_EQ(starts_, 1);
    const auto state = askGpioHolder(socket_).state;
    ASSERT_TRUE(state);
    EXPECT_EQ(state->programs, 2u);
    EXPECT_EQ(state->uid, ::getuid());
    EXPECT_NE(state->pid, ::getpid());
    EXPECT_STREQ(state->lines.data(), "lines 0,1");
    // As parport list finds it.
    const auto sockets = gpioHolderSockets();
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_EQ(sockets[0].path(), socket_.path());
}

// After an orderly end the byte stays lit and the holder with it (a port's latch); once a
// program has written 0 and ended, the holder lets the lines go and ends.
TEST_F(GpioHolder, KeepsALitByteAfterItsProgramsEndAndEndsAtZero) {
    write(*link(), 0x5a);
    const auto state = askGpioHolder(socket_).state;
    ASSERT_TRUE(state) << "the holder ended with its lines lit";
    EXPECT_EQ(state->programs, 0u);
    EXPECT_EQ(state->levels, 0x5au);
    EXPECT_EQ(level(), 0x5a);
    write(*link(), 0);
    EXPECT_EQ(starts_, 1);
    EXPECT_TRUE(within3s([&] { return !running(); })) << "the holder stays at 0 with nobody";
    EXPECT_FALSE(std::filesystem::exists(socket_.path()));
}

// A program that ends without its goodbye (killed, crashed) leaves its lines dark within 3 s;
// the others go on with the same holder.
TEST_F(GpioHolder, AVanishedProgramsLinesGoDark) {
    auto staying = link();
    vanishAfterWriting(0xff);
    EXPECT_TRUE(within3s([&] { return level() == 0; })) << "still " << int(level());
    const auto state = askGpioHolder(socket_).state;
    ASSERT_TRUE(state);
    EXPECT_EQ(state->programs, 1u);
    write(*staying, 0x0f);
    EXPECT_EQ(level(), 0x0f);
}

// A peer that asks about the holder in a flood and never reads its answers holds nobody up: a
// program that then vanishes still has its lines zeroed within 3 s, and new programs are served.
TEST_F(GpioHolder, APeerThatNeverReadsHoldsNobodyUp) {
    auto staying = link();
    const posix::UniqueFd flood = connectRaw();
    const std::string asks(1 << 20, 'Q');
    ASSERT_GT(::send(flood.get(), asks.data(), asks.size(), MSG_DONTWAIT | MSG_NOSIGNAL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    vanishAfterWriting(0x33);
    EXPECT_TRUE(within3s([&] { return level() == 0; })) << "still " << int(level());
    auto next = link();
    EXPECT_EQ(starts_, 1);
}

// Connections that never say what they want fill every place for a while only: a program that
// comes meanwhile is served once they have timed out, by the same holder.
TEST_F(GpioHolder, SilentConnectionsAreTimedOut) {
    auto staying = link();
    std::vector<posix::UniqueFd> silent;
    for (int i = 0; i < 64; ++i) silent.push_back(connectRaw());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto next = link();
    EXPECT_EQ(starts_, 1);
    write(*next, 0x21);
    EXPECT_EQ(level(), 0x21);
}

// Whether the process pid runs (a zombie has ended: only its reaping is left).
bool runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && line.size() > end + 2 && line[end + 2] != 'Z';
}

// How often pid has gone to sleep and been woken.
long wakes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
    return -1;
}

// A holder whose lines are lit and whom nobody uses sleeps until someone comes: nothing wakes it.
TEST_F(GpioHolder, SleepsWhileNobodyIsConnected) {
    write(*link(), 0x5a);
    const auto state = askGpioHolder(socket_).state;
    ASSERT_TRUE(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the question heard out
    const long before = wakes(state->pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(wakes(state->pid), before);
    EXPECT_TRUE(runs(state->pid));
}

// When the private folder goes (the session's runtime folder is removed at logout), the holder
// serves nobody new and, once no program is connected, ends as after a last goodbye: the lines
// are let go as they are, lit or not, so that a program of the next session can take them.
TEST_F(GpioHolder, EndsWithThePrivateFolderOnceNoProgramIsConnected) {
    auto staying = link();
    write(*staying, 0x42);
    const auto state = askGpioHolder(socket_).state;
    ASSERT_TRUE(state);
    std::filesystem::remove_all(runtime_.file("inpout32"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(runs(state->pid)) << "ended while its program was connected";
    staying.reset();
    EXPECT_TRUE(within3s([&] { return !runs(state->pid); }));
    EXPECT_EQ(level(), 0x42);
}

// Inputs are let go as soon as nobody uses them, whatever their levels.
TEST_F(GpioHolder, InputsAreLetGoWithTheirLastProgram) {
    set(0x18);
    link(false).reset();
    EXPECT_TRUE(within3s([&] { return !running(); }));
    EXPECT_EQ(level(), 0x18);
}

// A socket left by a holder that is gone is replaced by a new holder.
TEST_F(GpioHolder, AStaleSocketIsReplaced) {
    {
        // A socket file nobody listens at.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket_.path().copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    auto program = link();
    EXPECT_EQ(starts_, 1);
    EXPECT_TRUE(running());
}

// Once checked, the private folder is the one used: swapped afterwards for a link to another
// folder, the holder's lock and socket stay in the folder that was checked, and nothing is made
// in the one planted.
TEST_F(GpioHolder, AFolderSwappedAfterItsCheckIsNeverReached) {
    ASSERT_EQ(::rename(runtime_.file("inpout32").c_str(), runtime_.file("checked").c_str()), 0);
    ASSERT_EQ(::mkdir(runtime_.file("planted").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("planted", runtime_.file("inpout32").c_str()), 0);
    auto program = link();
    write(*program, 0x21);
    EXPECT_EQ(level(), 0x21);
    EXPECT_TRUE(std::filesystem::is_empty(runtime_.file("planted")));
    EXPECT_TRUE(std::filesystem::exists(runtime_.file("checked/gpio-data-test")));
}

// A program takes nothing from a holder of another user: one that listens at the holder's socket
// is refused before anything is said or received, and no holder is started in its place.
TEST_F(GpioHolder, AProgramRefusesAHolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to play another user";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Bound as root in the folder, listening as the other user: the kernel tells a program
        // the user that listened.
        ::close(ready[0]);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = socket_.folder->socketAddress(socket_.name);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            !becomeNobody() || ::listen(listener, 4) != 0)
            ::_exit(2);
        if (::write(ready[1], "", 1) != 1) ::_exit(3);
        for (;;) ::pause();  // until the test ends it
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
    const auto thrown = errorOf([&] { link(); });
    EXPECT_EQ(thrown.code, EPERM);
    EXPECT_NE(thrown.text.find("refusing the holder of the GPIO lines at " + socket_.path() +
                               ": it is a program of"),
              std::string::npos)
        << thrown.text;
    EXPECT_EQ(starts_, 0);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    statusOf(child);
    ::unlink(socket_.path().c_str());
}

// A holder serves nobody but its own user: another user's connection is closed unanswered, and
// the holder goes on serving its own.
TEST_F(GpioHolder, AHolderServesNoOtherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to play another user";
    auto program = link();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = socket_.folder->socketAddress(socket_.name);
        if (!becomeNobody() ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        const char ask = 'Q';
        if (::send(fd, &ask, 1, MSG_NOSIGNAL) != 1) ::_exit(0);  // already closed
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 3000) != 1) ::_exit(3);  // neither closed nor answered
        char said[sizeof(GpioHolderState)];
        ::_exit(::recv(fd, said, sizeof said, 0) > 0 ? 1 : 0);
    }
    EXPECT_EQ(statusOf(child), 0) << "1: answered, 2: could not connect, 3: kept open";
    const auto state = askGpioHolder(socket_).state;
    ASSERT_TRUE(state);
    EXPECT_EQ(state->programs, 1u);
}

// A program takes only requests of GPIO lines from a holder: a plain file handed over in their
// place is refused, with the kernel's check of what a descriptor is.
TEST_F(GpioHolder, AProgramRefusesADescriptorThatIsNotARequest) {
    GpioHolderStarter starter = kFileStarter;
    starter.isRequest = isGpioLineRequest;
    const auto thrown = errorOf([&] { link(true, starter); });
    EXPECT_EQ(thrown.code, EPROTO);
    EXPECT_NE(thrown.text.find("not a request of GPIO lines"), std::string::npos) << thrown.text;
    EXPECT_EQ(starts_, 1);
}

}  // namespace
