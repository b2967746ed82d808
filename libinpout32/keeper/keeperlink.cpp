// SPDX-License-Identifier: MIT
#include "libinpout32/keeper/keeperlink.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "libinpout32/keeper/keeperprotocol.h"
#include "libinpout32/keeper/lineholder.h"
#if PORTLIB_HAS_GPIO
#include "libinpout32/gpio/gpiochips.h"
#endif
#include "posix/error.h"
#include "posix/spawn.h"

namespace portlib {

namespace {

constexpr const char* kRemedy =
    "the keeper zeroes the port when a program ends without its own 0: reinstall the package "
    "puerto-paralelo, or build the project again (it is built beside libinpout32.so)";

// How long the keeper may take to say it is ready: its start is an exec and a few system calls.
constexpr auto kAnswerWait = std::chrono::seconds(10);

// Waits for pid to end; its status.
int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Whether status is that of a child that could not execute its program: where posix_spawn
// cannot learn the exec's failure (as under qemu-user, which runs the child as a copy of the
// process), the child ends with 127, as shells report a program they cannot run. The keeper
// itself never ends so.
bool notExecuted(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 127; }

// The keeper's answer on socket: kReady, or kRefused and its reason; empty when it ended
// without one. Ends the keeper and throws ETIMEDOUT when it says nothing within kAnswerWait.
std::string readAnswer(int socket, pid_t pid, const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    std::string answer;
    char bytes[256];
    while (answer.size() < 1024) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{socket, POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) {
            ::kill(pid, SIGKILL);
            reap(pid);
            posix::throwErrno(ETIMEDOUT, {"the port's keeper " + path + " did not answer within " +
                                              std::to_string(kAnswerWait.count()) + " s",
                                          kRemedy});
        }
        const ssize_t n = ::recv(socket, bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(bytes, static_cast<std::size_t>(n));
        if (answer.front() == keeper::kReady) break;
    }
    return answer;
}

}  // namespace

std::string keeperPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&keeperPath), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0')
        posix::throwErrno(ENOENT, {"cannot find the port library's own file, beside which its "
                                   "keeper is",
                                   kRemedy});
    // The name the loader was given; a relative one is resolved against the folder the program
    // was in when it loaded the library, which it has seldom left by its first port call.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(info.dli_fname, nullptr),
                                                     &std::free);
    if (!real)
        posix::throwErrno(errno, {std::string("cannot find the port library's file ") +
                                      info.dli_fname + ", beside which its keeper is",
                                  kRemedy});
    std::string file = real.get();
    return file.substr(0, file.rfind('/') + 1) + keeper::kProgram;
}

void startLineHolder(const GpioHolderSetup& setup, const std::string& path) {
    // Each descriptor placed at its number from a copy above them all, so that no placement
    // overwrites another.
    const std::vector<int> lent = keeper::holderDescriptors(setup);
    const int above = keeper::kSocketFd + static_cast<int>(lent.size());
    std::vector<posix::UniqueFd> copies;
    for (const int fd : lent) {
        copies.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, above));
        if (!copies.back())
            posix::throwErrno(errno, {"cannot lend the GPIO lines to their holder"});
    }
    posix::SpawnSetup spawn;
    for (int standard : {0, 1, 2})
        ::posix_spawn_file_actions_addopen(&spawn.actions, standard, "/dev/null",
                                           standard == 0 ? O_RDONLY : O_WRONLY, 0);
    for (std::size_t i = 0; i < copies.size(); ++i)
        ::posix_spawn_file_actions_adddup2(&spawn.actions, copies[i].get(),
                                           keeper::kSocketFd + static_cast<int>(i));
    ::posix_spawn_file_actions_addclosefrom_np(&spawn.actions, above);

    std::string program = keeper::kProgram;
    std::vector<std::string> arguments = keeper::holderArguments(setup);
    std::vector<char*> argv = {program.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    char* environment[] = {nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, path.c_str(), &spawn.actions, &spawn.attributes,
                                     argv.data(), environment);
    if (failed != 0)
        posix::throwErrno(
            failed,
            {"cannot start the holder of the GPIO lines, the port's keeper " + path, kRemedy});
    // It forks the holder and ends: its status says whether it took its arguments.
    const int status = reap(pid);
    if (notExecuted(status))
        posix::throwErrno(
            ENOENT,
            {"cannot start the holder of the GPIO lines, the port's keeper " + path, kRemedy});
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        posix::throwErrno(
            EINVAL,
            {"the port's keeper " + path + " did not start the holder of the GPIO lines", kRemedy});
}

GpioHolderStarter keeperHolderStarter() {
    GpioHolderStarter starter;
    starter.start = [](const GpioHolderSetup& setup) { startLineHolder(setup, keeperPath()); };
#if PORTLIB_HAS_GPIO
    starter.isRequest = isGpioLineRequest;
#endif
    return starter;
}

KeeperLink::KeeperLink(pid_t pid, posix::UniqueFd socket)
    : pid_(pid), starter_(::getpid()), socket_(std::move(socket)) {}

KeeperLink KeeperLink::start(const Keeping& keeping, const char* setting, const std::string& path) {
    if (keeping.way != Keeping::Way::SimFile && keeping.way != Keeping::Way::Reopen) return {};
    const bool sim = keeping.way == Keeping::Way::SimFile;
    const std::string value = setting && setting[0] != '\0' ? setting : "auto";

    // Every descriptor of ours is close-on-exec; the keeper's two are placed at their numbers,
    // from copies above them so that no placement overwrites the other.
    auto [socket, keeperEnd] = posix::socketPair("for the port's keeper", keeper::kPortFd + 1);
    posix::UniqueFd port;
    if (sim) {
        port.reset(::fcntl(keeping.fd, F_DUPFD_CLOEXEC, keeper::kPortFd + 1));
        if (!port) posix::throwErrno(errno, {"cannot lend the simulated port to its keeper"});
    }
    posix::SpawnSetup setup;
    for (int standard : {0, 1, 2})
        ::posix_spawn_file_actions_addopen(&setup.actions, standard, "/dev/null",
                                           standard == 0 ? O_RDONLY : O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, keeperEnd.get(), keeper::kSocketFd);
    if (sim) ::posix_spawn_file_actions_adddup2(&setup.actions, port.get(), keeper::kPortFd);
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, keeper::kPortFd + 1);

    std::string program = keeper::kProgram, kind = sim ? keeper::kSim : keeper::kDevice;
    std::string argument = value;
    char* argv[] = {program.data(), kind.data(), argument.data(), nullptr};
    char* environment[] = {nullptr};
    pid_t pid = 0;
    const int failed =
        ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv, environment);
    if (failed != 0) posix::throwErrno(failed, {"cannot start the port's keeper " + path, kRemedy});
    keeperEnd.reset();
    port.reset();

    const std::string answer = readAnswer(socket.get(), pid, path);
    if (!answer.empty() && answer.front() == keeper::kReady)
        return KeeperLink(pid, std::move(socket));
    const int status = reap(pid);
    if (answer.empty() && notExecuted(status))
        posix::throwErrno(ENOENT, {"cannot start the port's keeper " + path, kRemedy});
    if (answer.empty())
        posix::throwErrno(EIO, {"the port's keeper " + path + " ended as it started", kRemedy});
    posix::throwErrno(EINVAL, {.what = "the port's keeper " + path + " refused the port",
                               .reason = answer.substr(1)});
}

KeeperLink::~KeeperLink() { sayGoodbye(); }

KeeperLink::KeeperLink(KeeperLink&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      starter_(other.starter_),
      socket_(std::move(other.socket_)) {}

KeeperLink& KeeperLink::operator=(KeeperLink&& other) noexcept {
    if (this != &other) {
        sayGoodbye();
        pid_ = std::exchange(other.pid_, -1);
        starter_ = other.starter_;
        socket_ = std::move(other.socket_);
    }
    return *this;
}

void KeeperLink::sayGoodbye() noexcept {
    if (!socket_) return;
    // A forked copy of the program closes its copy of the socket and says nothing: the keeper
    // belongs to the program that started it.
    if (::getpid() != starter_) {
        socket_.reset();
        return;
    }
    const char goodbye = keeper::kGoodbye;
    static_cast<void>(::send(socket_.get(), &goodbye, 1, MSG_NOSIGNAL | MSG_DONTWAIT));
    socket_.reset();
    // The keeper ends as soon as it reads the close: reaped here, so that a program that goes on
    // without the library keeps no ended child. Bounded: a copy of the socket in a forked child
    // keeps the keeper waiting for that child.
    long pause = 50'000;  // nanoseconds
    for (long waited = 0; waited < 1'000'000'000; waited += pause) {
        const pid_t reaped = ::waitpid(pid_, nullptr, WNOHANG);
        if (reaped != 0 && !(reaped < 0 && errno == EINTR)) break;
        const timespec span{0, pause};
        ::nanosleep(&span, nullptr);
        pause = std::min(pause * 2, 5'000'000L);
    }
    pid_ = -1;
}

}  // namespace portlib
