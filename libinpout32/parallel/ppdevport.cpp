// SPDX-License-Identifier: MIT
#include "libinpout32/parallel/ppdevport.h"

#include <fcntl.h>
#include <linux/major.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "libinpout32/boundedwait.h"
#include "libinpout32/devicelock.h"
#include "libinpout32/notice.h"
#include "libinpout32/parallel/sharedcontrol.h"
#include "posix/error.h"
#include "posix/group.h"

namespace portlib {

namespace {

using Clock = std::chrono::steady_clock;

// The control bits that ppdev lets a user write: strobe, auto feed, init and select. The others
// (interrupt enable, data direction) stay the driver's, so the data lines are never turned into
// inputs.
constexpr std::uint8_t kControlLines = 0x0F;

}  // namespace

std::string openRemedy(const std::string& device, int error) {
    struct stat st {};
    switch (error) {
        case EACCES:
        case EPERM: {
            return posix::joinGroup(::stat(device.c_str(), &st) == 0 ? posix::groupName(st.st_gid)
                                                                     : "lp");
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
    posix::throwErrno(error, {"cannot open " + device, openRemedy(device, error)});
}

// Holds the port for one access: the advisory lock among our users, then the kernel's claim,
// released in the opposite order.
class PpdevPort::Claim {
public:
    explicit Claim(PpdevPort& port)
        : port_(port), deadline_(Clock::now() + port.options_.wait), lock_(lock()) {
        // A holder that does not take the lock (the printer driver, another ppdev program)
        // would make the claim below sleep without bound: wait for it here instead.
        std::string holder;
        if (!retryUntil(deadline_, signals_, waitingFor(),
                        [&] { return (holder = port_.holder()).empty(); }))
            throwBusy(holder);
        if (signals_ && signals_->arrived()) throwInterrupted(waitingFor());
        // The claim itself may still sleep, for a holder that took the port a moment ago: let the
        // signals through, so that the kernel ends that sleep with EINTR when one comes.
        signals_.reset();
        if (::ioctl(port_.fd_.get(), PPCLAIM) != 0) {
            const int error = errno;
            if (error == EINTR) throwInterrupted(waitingFor());
            posix::throwErrno(error, {"cannot claim the parallel port " + port_.device_});
        }
    }
    ~Claim() { ::ioctl(port_.fd_.get(), PPRELEASE); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

private:
    // The advisory lock, waited for until the deadline.
    DeviceLock lock() {
        auto lock =
            DeviceLock::within(deadline_, signals_, waitingFor(), port_.fd_.get(), port_.device_);
        if (!lock) throwBusy("another program using the port");
        return std::move(*lock);
    }
    const std::string& waitingFor() const { return port_.waitingFor_; }
    [[noreturn]] void throwBusy(const std::string& holder) const {
        posix::throwErrno(EBUSY, {"the parallel port " + port_.device_ + " (" +
                                      hexAddress(port_.port_.base) + ") has been held by " +
                                      holder + " for more than " + seconds(port_.options_.wait),
                                  "try again once it lets the port go"});
    }

    PpdevPort& port_;
    const Clock::time_point deadline_;
    // Made at the first wait; the ending signals stay held back while it lives.
    std::optional<HeldSignals> signals_;
    // Released after the claim, by its destructor, on every way out.
    DeviceLock lock_;
};

PpdevPort::PpdevPort(std::string device, PpdevOptions options)
    : device_(std::move(device)),
      waitingFor_("the parallel port " + device_),
      options_(std::move(options)) {
    // Whatever device names is opened without waiting (a serial line waits for its carrier in
    // open) and never becomes our controlling terminal; it is refused before the first ioctl
    // unless it is a ppdev node.
    fd_.reset(::open(device_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd_) throwOpenFailure(device_, errno);
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) posix::throwErrno(errno, {"cannot examine " + device_});
    if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != PP_MAJOR)
        posix::throwErrno(ENOTTY, {device_ + " is not a ppdev device",
                                   "name a parallel port device such as /dev/parport0"});
    // A ppdev node: its accesses wait as they always did.
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        posix::throwErrno(errno, {"cannot set up " + device_});
    port_ = parportNumbered(static_cast<int>(minor(st.st_rdev)), options_.procRoot);
    const std::string active =
        parportProcFolder(port_.number, options_.procRoot) + "/devices/active";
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
                      {device_ + " serves I/O addresses " + hexAddress(port_.base) + " to " +
                           hexAddress(static_cast<std::uint16_t>(port_.base + 2)) + ", not " +
                           hexAddress(address),
                       "choose another device with INPOUT32_DEVICE, or auto to find the port"});
}

void PpdevPort::ioctlOrThrow(unsigned long request, void* argument, const char* what) {
    while (::ioctl(fd_.get(), request, argument) != 0)
        if (errno != EINTR)
            posix::throwErrno(errno, {std::string("cannot ") + what + " " + device_});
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
