#include "ppdevport.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/major.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

namespace inpout32 {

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

// Runs attempt until it returns true, sleeping a little longer each time; false once deadline
// has passed without success.
template <typename Attempt>
bool retryUntil(Clock::time_point deadline, Attempt attempt) {
    // Short pauses: the holder of a busy port takes it again within microseconds of letting it
    // go, and a waiter only gets it if it tries in between.
    std::chrono::microseconds pause(100);
    for (;;) {
        if (attempt()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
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
    throwErrno(error, "cannot open " + device, openRemedy(device, error));
}

SharedControl::SharedControl(const std::string& folder, int portNumber, gid_t deviceGroup) {
    const std::string path = folder + "/inpout32-parport" + std::to_string(portNumber) + ".control";
    // The file is opened before it is created: in a sticky folder such as /run/lock the kernel
    // may refuse O_CREAT on another user's existing file (fs.protected_regular).
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd && errno == ENOENT) fd.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0660));
    if (!fd && errno == EEXIST) fd.reset(::open(path.c_str(), flags));
    if (!fd) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (st.st_uid == ::geteuid() && (st.st_gid != deviceGroup || (st.st_mode & 07777) != 0660)) {
        // Ours, perhaps just created under a umask: hand it to the port's group so that the
        // port's other users can share it.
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
    if (trusted) fd_ = std::move(fd);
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
        const bool locked = retryUntil(deadline, [&] {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                throwErrno(errno, "cannot lock " + port.device_);
            return false;
        });
        if (!locked) throwBusy("another program using the port");
        locked_ = true;
        // A holder that does not take the lock (the printer driver, another ppdev program)
        // would make the claim below sleep without bound: wait for it here instead.
        std::string holder;
        if (!retryUntil(deadline, [&] { return (holder = port.holder()).empty(); })) {
            unlock();
            throwBusy(holder);
        }
        for (;;) {
            if (::ioctl(fd, PPCLAIM) == 0) break;
            if (errno == EINTR) continue;
            const int error = errno;
            unlock();
            throwErrno(error, "cannot claim the parallel port " + port.device_);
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
        throwErrno(EBUSY,
                   "the parallel port " + port_.device_ + " (" + hexAddress(port_.port_.base) +
                       ") has been held by " + holder + " for more than " +
                       seconds(port_.options_.wait),
                   "try again once it lets the port go");
    }

    PpdevPort& port_;
    bool locked_ = false;
};

PpdevPort::PpdevPort(std::string device, PpdevOptions options)
    : device_(std::move(device)), options_(std::move(options)) {
    fd_.reset(::open(device_.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd_) throwOpenFailure(device_, errno);
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) throwErrno(errno, "cannot examine " + device_);
    if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != PP_MAJOR)
        throwErrno(ENOTTY, device_ + " is not a ppdev device",
                   "name a parallel port device such as /dev/parport0");
    port_ = parportNumbered(static_cast<int>(minor(st.st_rdev)), options_.procRoot);
    const std::string active = options_.procRoot + "/sys/dev/parport/parport" +
                               std::to_string(port_.number) + "/devices/active";
    active_.reset(::open(active.c_str(), O_RDONLY | O_CLOEXEC));
    shared_.emplace(options_.shareFolder, port_.number, st.st_gid);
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
    throwErrno(EINVAL,
               device_ + " serves I/O addresses " + hexAddress(port_.base) + " to " +
                   hexAddress(static_cast<std::uint16_t>(port_.base + 2)) + ", not " +
                   hexAddress(address),
               "choose another device with INPOUT32_DEVICE, or auto to find the port");
}

void PpdevPort::ioctlOrThrow(unsigned long request, void* argument, const char* what) {
    while (::ioctl(fd_.get(), request, argument) != 0)
        if (errno != EINTR) throwErrno(errno, std::string("cannot ") + what + " " + device_);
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

}  // namespace inpout32
