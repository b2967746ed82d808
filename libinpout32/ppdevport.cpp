// SPDX-License-Identifier: MIT
#include "libinpout32/ppdevport.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/major.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

namespace portlib {

namespace {

using Clock = std::chrono::steady_clock;

// The control bits that ppdev lets a user write: strobe, auto feed, init and select. The others
// (interrupt enable, data direction) stay the driver's, so the data lines are never turned into
// inputs.
constexpr std::uint8_t kControlLines = 0x0F;

std::string groupName(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return "lp";
}

std::string seconds(std::chrono::milliseconds wait) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(wait.count()) / 1000.0);
    return text;
}

// A signal that asks the program to end arrived while we waited for the port: the wait ends, and
// the program's handler (or the signal's default action) decides what follows.
[[noreturn]] void throwInterrupted(const std::string& device) {
    posix::throwErrno(EINTR,
                      "waiting for the parallel port " + device + " was interrupted by a signal");
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// While it lives, the ending signals that the process neither ignores nor blocks already are held
// back from the calling thread: one that arrives during a wait stays pending, where arrived()
// sees it for sure (a handler that ran between two pauses would leave no trace). The destructor
// lets it through to the program's handler or the signal's default action.
class HeldSignals {
public:
    HeldSignals() {
        sigemptyset(&held_);
        ::pthread_sigmask(SIG_BLOCK, nullptr, &previous_);
        for (int signal : kEndingSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
                !sigismember(&previous_, signal))
                sigaddset(&held_, signal);
        }
        ::pthread_sigmask(SIG_BLOCK, &held_, nullptr);
    }
    ~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    bool arrived() const {
        sigset_t pending;
        if (::sigpending(&pending) != 0) return false;
        for (int signal : kEndingSignals)
            if (sigismember(&held_, signal) && sigismember(&pending, signal)) return true;
        return false;
    }

private:
    sigset_t held_, previous_;
};

// Runs attempt until it returns true, sleeping a little longer each time; false once deadline
// has passed without success. From the first failed attempt on, signals holds the ending signals
// back (an access that finds the port free at once, nearly every one, makes no system call for
// them); throws EINTR as soon as one is held.
template <typename Attempt>
bool retryUntil(Clock::time_point deadline, std::optional<HeldSignals>& signals,
                const std::string& device, Attempt attempt) {
    // Short pauses: the holder of a busy port takes it again within microseconds of letting it
    // go, and a waiter only gets it if it tries in between.
    long pause = 100'000;  // nanoseconds
    for (;;) {
        if (attempt()) return true;
        if (!signals) signals.emplace();
        if (signals->arrived()) throwInterrupted(device);
        if (Clock::now() >= deadline) return false;
        const timespec span{0, pause};
        ::nanosleep(&span, nullptr);
        pause = std::min(pause * 2, 5'000'000L);
    }
}

}  // namespace

std::string openRemedy(const std::string& device, int error) {
    struct stat st {};
    switch (error) {
        case EACCES:
        case EPERM: {
            const std::string group =
                ::stat(device.c_str(), &st) == 0 ? groupName(st.st_gid) : "lp";
            return "join group " + group + " (sudo adduser $USER " + group + ", then log in again)";
        }
        case ENOENT:
            return "load the ppdev driver (sudo modprobe ppdev)";
        case ENXIO:
        case ENODEV:
            return "the kernel has no parallel port behind it";
        default:
            return {};
    }
}

void throwOpenFailure(const std::string& device, int error) {
    posix::throwErrno(error, "cannot open " + device, openRemedy(device, error));
}

std::string chooseShareFolder(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
    }
    return folders.empty() ? std::string() : folders.back();
}

namespace {

// Says once per process that the control register is not shared, and why.
void notShared(const std::string& path, const std::string& why) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::fprintf(stderr,
                 "%s: the control register is not shared with the port's other programs: %s %s; "
                 "this program keeps its own control value\n",
                 program_invocation_short_name, path.c_str(), why.c_str());
}

// The shared control file at path, opened for reading and writing, or none with why set.
posix::UniqueFd openSharedControl(const std::string& path, gid_t deviceGroup, std::string& why) {
    // The file is opened before it is created: in a sticky folder such as /run/lock the kernel
    // may refuse O_CREAT on another user's existing file (fs.protected_regular). Never through a
    // symbolic link.
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool created = false;
    posix::UniqueFd fd(::open(path.c_str(), flags));
    if (!fd && errno == ENOENT) {
        fd.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0660));
        created = static_cast<bool>(fd);
    }
    if (!fd && errno == EEXIST) fd.reset(::open(path.c_str(), flags));
    if (!fd) {
        why = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        return {};
    }
    // A second name of the file may be someone else's file linked here.
    if (st.st_nlink != 1) {
        why = "has more than one link";
        return {};
    }
    if (created) {
        // Just made under a umask: hand it to the port's group so that the port's other users
        // can share it. Never an existing file: whoever made it first chose what it is.
        if (::fchown(fd.get(), static_cast<uid_t>(-1), deviceGroup) == 0 &&
            ::fchmod(fd.get(), 0660) == 0) {
            st.st_gid = deviceGroup;
            st.st_mode = (st.st_mode & ~07777) | 0660;
        }
    }
    // Only a file that no user outside the port's group could have written is trusted: the value
    // in it goes to the port's control lines.
    const bool trusted =
        (st.st_mode & S_IWOTH) == 0 &&
        (st.st_uid == 0 || st.st_uid == ::geteuid() || st.st_gid == deviceGroup) &&
        ((st.st_mode & S_IWGRP) == 0 || st.st_gid == deviceGroup || st.st_gid == 0);
    if (!trusted) {
        why =
            "could have been written by a user outside the port's group " + groupName(deviceGroup);
        return {};
    }
    return fd;
}

}  // namespace

SharedControl::SharedControl(const std::string& folder, int portNumber, gid_t deviceGroup) {
    const std::string path = folder + "/inpout32-parport" + std::to_string(portNumber) + ".control";
    std::string why;
    fd_ = openSharedControl(path, deviceGroup, why);
    if (!fd_) notShared(path, why);
}

std::optional<std::uint8_t> SharedControl::load() const {
    if (!fd_) return std::nullopt;
    char text[8] = {};
    const ssize_t n = ::pread(fd_.get(), text, sizeof text - 1, 0);
    if (n != 5 || text[0] != '0' || text[1] != 'x' || text[4] != '\n') return std::nullopt;
    unsigned value = 0;
    const auto [stop, error] = std::from_chars(text + 2, text + 4, value, 16);
    if (error != std::errc() || stop != text + 4) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

void SharedControl::store(std::uint8_t value) const {
    if (!fd_) return;
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x\n", value);
    // A lost store only means the next user keeps its own control value.
    [[maybe_unused]] const ssize_t n = ::pwrite(fd_.get(), text, 5, 0);
}

// Holds the port for one access: the advisory lock among our users, then the kernel's claim,
// released in the opposite order.
class PpdevPort::Claim {
public:
    explicit Claim(PpdevPort& port) : port_(port) {
        const auto deadline = Clock::now() + port.options_.wait;
        const int fd = port.fd_.get();
        std::optional<HeldSignals> signals;
        const bool locked = retryUntil(deadline, signals, port.device_, [&] {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                posix::throwErrno(errno, "cannot lock " + port.device_);
            return false;
        });
        if (!locked) throwBusy("another program using the port");
        locked_ = true;
        // A holder that does not take the lock (the printer driver, another ppdev program)
        // would make the claim below sleep without bound: wait for it here instead.
        std::string holder;
        bool free = false;
        try {
            free = retryUntil(deadline, signals, port.device_,
                              [&] { return (holder = port.holder()).empty(); });
        } catch (...) {
            unlock();
            throw;
        }
        if (!free) {
            unlock();
            throwBusy(holder);
        }
        if (signals && signals->arrived()) {
            unlock();
            throwInterrupted(port.device_);
        }
        // The claim itself may still sleep, for a holder that took the port a moment ago: let the
        // signals through, so that the kernel ends that sleep with EINTR when one comes.
        signals.reset();
        if (::ioctl(fd, PPCLAIM) != 0) {
            const int error = errno;
            unlock();
            if (error == EINTR) throwInterrupted(port.device_);
            posix::throwErrno(error, "cannot claim the parallel port " + port.device_);
        }
    }
    ~Claim() {
        ::ioctl(port_.fd_.get(), PPRELEASE);
        unlock();
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

private:
    void unlock() {
        if (locked_) ::flock(port_.fd_.get(), LOCK_UN);
        locked_ = false;
    }
    [[noreturn]] void throwBusy(const std::string& holder) const {
        posix::throwErrno(EBUSY,
                          "the parallel port " + port_.device_ + " (" +
                              hexAddress(port_.port_.base) + ") has been held by " + holder +
                              " for more than " + seconds(port_.options_.wait),
                          "try again once it lets the port go");
    }

    PpdevPort& port_;
    bool locked_ = false;
};

PpdevPort::PpdevPort(std::string device, PpdevOptions options)
    : device_(std::move(device)), options_(std::move(options)) {
    // Whatever device names is opened without waiting (a serial line waits for its carrier in
    // open) and never becomes our controlling terminal; it is refused before the first ioctl
    // unless it is a ppdev node.
    fd_.reset(::open(device_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd_) throwOpenFailure(device_, errno);
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) posix::throwErrno(errno, "cannot examine " + device_);
    if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != PP_MAJOR)
        posix::throwErrno(ENOTTY, device_ + " is not a ppdev device",
                          "name a parallel port device such as /dev/parport0");
    // A ppdev node: its accesses wait as they always did.
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        posix::throwErrno(errno, "cannot set up " + device_);
    port_ = parportNumbered(static_cast<int>(minor(st.st_rdev)), options_.procRoot);
    const std::string active = options_.procRoot + "/sys/dev/parport/parport" +
                               std::to_string(port_.number) + "/devices/active";
    active_.reset(::open(active.c_str(), O_RDONLY | O_CLOEXEC));
    shared_.emplace(chooseShareFolder(options_.shareFolders), port_.number, st.st_gid);
}

std::string PpdevPort::holder() const {
    if (!active_) return {};
    char text[64];
    const ssize_t n = ::pread(active_.get(), text, sizeof text - 1, 0);
    if (n <= 0) return {};
    return activeHolder(std::string_view(text, static_cast<std::size_t>(n)));
}

Register PpdevPort::registerFor(std::uint16_t address) const {
    if (const auto reg = port_.registerAt(address)) return *reg;
    posix::throwErrno(EINVAL,
                      device_ + " serves I/O addresses " + hexAddress(port_.base) + " to " +
                          hexAddress(static_cast<std::uint16_t>(port_.base + 2)) + ", not " +
                          hexAddress(address),
                      "choose another device with INPOUT32_DEVICE, or auto to find the port");
}

void PpdevPort::ioctlOrThrow(unsigned long request, void* argument, const char* what) {
    while (::ioctl(fd_.get(), request, argument) != 0)
        if (errno != EINTR) posix::throwErrno(errno, std::string("cannot ") + what + " " + device_);
}

void PpdevPort::restoreSharedControl() {
    const auto shared = shared_->load();
    if (!shared || shared == ownControl_) return;
    // Our claim has just put back the control value we left; another user has written one since.
    unsigned char control = *shared & kControlLines;
    ioctlOrThrow(PPWCONTROL, &control, "write the control register of");
    ownControl_ = control;
}

std::uint8_t PpdevPort::read(std::uint16_t address) {
    const Register reg = registerFor(address);
    std::lock_guard lock(mutex_);
    Claim claim(*this);
    restoreSharedControl();
    unsigned char value = 0;
    switch (reg) {
        case Register::Data:
            ioctlOrThrow(PPRDATA, &value, "read the data register of");
            break;
        case Register::Status:
            ioctlOrThrow(PPRSTATUS, &value, "read the status register of");
            break;
        case Register::Control:
            ioctlOrThrow(PPRCONTROL, &value, "read the control register of");
            break;
    }
    return value;
}

void PpdevPort::write(std::uint16_t address, std::uint8_t value) {
    const Register reg = registerFor(address);
    if (reg == Register::Status) return;
    std::lock_guard lock(mutex_);
    Claim claim(*this);
    restoreSharedControl();
    unsigned char byte = value;
    if (reg == Register::Data) {
        ioctlOrThrow(PPWDATA, &byte, "write the data register of");
        return;
    }
    byte &= kControlLines;
    ioctlOrThrow(PPWCONTROL, &byte, "write the control register of");
    ownControl_ = byte;
    shared_->store(byte);
}

}  // namespace portlib
