// SPDX-License-Identifier: MIT
// The link's process on POSIX: posix_spawn, which is safe in a program with threads (a panel's Qt
// has several), with its standard input and output on one end of a socket pair (so that a write
// to a process that has gone fails with EPIPE instead of raising SIGPIPE: send with MSG_NOSIGNAL)
// and its standard error on another.
#include "libinpout32/link/linkprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

#include "posix/error.h"
#include "posix/fd.h"
#include "posix/spawn.h"

extern char** environ;

namespace portlib {

namespace {

class PosixLinkProcess final : public LinkProcess {
public:
    PosixLinkProcess(pid_t pid, posix::UniqueFd link, posix::UniqueFd error)
        : pid_(pid), link_(std::move(link)), error_(std::move(error)) {}
    ~PosixLinkProcess() override { kill(); }
    PosixLinkProcess(const PosixLinkProcess&) = delete;
    PosixLinkProcess& operator=(const PosixLinkProcess&) = delete;

    bool send(const std::string& data, bool wait) override {
        if (!wait) {
            pollfd ready{link_.get(), POLLOUT, 0};
            if (::poll(&ready, 1, 0) != 1) return true;
            if ((ready.revents & POLLOUT) == 0) return (ready.revents & (POLLERR | POLLHUP)) == 0;
        }
        for (std::size_t sent = 0; sent < data.size();) {
            const ssize_t n =
                ::send(link_.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void closeInput() override { ::shutdown(link_.get(), SHUT_WR); }

    std::size_t receive(char* buffer, std::size_t size, bool error) override {
        for (;;) {
            const ssize_t n = ::recv(error ? error_.get() : link_.get(), buffer, size, 0);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return 0;  // reset by the peer: as good as closed
        }
    }

    bool wait(std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (reap(WNOHANG)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void kill() override {
        {
            // Under the lock that reaping takes: once another thread has reaped it, its pid may
            // be another process's.
            std::lock_guard lock(mutex_);
            if (!reaped_) ::kill(pid_, SIGKILL);
        }
        reap(0);
        // Its outputs may still be held open by a process it started (a ProxyCommand): every
        // receive ends now all the same.
        ::shutdown(link_.get(), SHUT_RDWR);
        ::shutdown(error_.get(), SHUT_RDWR);
    }

    std::optional<int> exitStatus() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }

private:
    // Reaps the process if it has ended (options WNOHANG) or once it ends (0): whether it has.
    bool reap(int options) {
        std::lock_guard lock(mutex_);
        if (reaped_) return true;
        int status = 0;
        pid_t result;
        while ((result = ::waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
        }
        if (result == 0) return false;
        reaped_ = true;
        // ECHILD: the program lets the system reap its children (SIGCHLD ignored); the status
        // is lost.
        if (result == pid_ && WIFEXITED(status)) status_ = WEXITSTATUS(status);
        return true;
    }

    const pid_t pid_;
    posix::UniqueFd link_;
    posix::UniqueFd error_;
    mutable std::mutex mutex_;
    bool reaped_ = false;
    std::optional<int> status_;
};

}  // namespace

std::unique_ptr<LinkProcess> startLinkProcess(const std::vector<std::string>& arguments) {
    auto [link, childLink] = posix::socketPair("for ssh");
    auto [error, childError] = posix::socketPair("for ssh");

    posix::SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(&setup.actions, childLink.get(), 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, childLink.get(), 1);
    ::posix_spawn_file_actions_adddup2(&setup.actions, childError.get(), 2);
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed =
        ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (failed != 0) posix::throwErrno(failed, {"cannot start " + arguments[0]});
    return std::make_unique<PosixLinkProcess>(pid, std::move(link), std::move(error));
}

std::thread startLinkThread(std::function<void()> body) {
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread thread(std::move(body));
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

}  // namespace portlib
