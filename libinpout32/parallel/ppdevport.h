// SPDX-License-Identifier: MIT
// A parallel port reached through the kernel's ppdev driver (/dev/parportN), shared with every
// other program that uses the port.
//
// The kernel lets one ppdev user claim a port at a time, and a second claim sleeps while holding
// the driver's ioctl lock, so that the first holder could not even release the port: two
// programs that each claim around every access deadlock. This backend claims the port only
// around one access, and serialises claim, access and release among all its users with an
// advisory lock (flock) on the device, taken before the claim and dropped after the release.
// Waiting for the port is bounded: a port held too long ends in EBUSY, never in a hang.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libinpout32/backend.h"
#include "libinpout32/parallel/parportinfo.h"
#include "libinpout32/parallel/sharedcontrol.h"
#include "posix/fd.h"

namespace portlib {

struct PpdevOptions {
    // How long an access waits for a port that another program holds.
    std::chrono::milliseconds wait{3000};
    std::string procRoot = "/proc";
    // Where the control register value shared by the users of a port is kept: the first of these
    // folders that exists. /run/inpout32 is the system's own (root, group lp, made at boot by
    // the package's tmpfiles.d entry); /run/lock, writable by everyone, is the fallback.
    std::vector<std::string> shareFolders = {"/run/inpout32", "/run/lock"};
};

class PpdevPort final : public Backend {
public:
    // Opens device (a ppdev node such as /dev/parport0) and learns its port's base address from
    // /proc through the node's minor number. Throws std::system_error with the open's errno and
    // a remedy (EACCES: join the device's group; ENOENT: load ppdev), ENOTTY for a file that is
    // not a ppdev node, ENOENT when /proc lists no such port.
    explicit PpdevPort(std::string device, PpdevOptions options = {});

    // Access one of the port's three registers; an address outside them throws EINVAL. A write
    // to the status register, which is read-only, changes nothing. Throws EBUSY when another
    // program holds the port for longer than the wait, or the failed ioctl's errno.
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    Keeping keeping() const override { return {Keeping::Way::Reopen}; }

    const ParportInfo& port() const { return port_; }
    const std::string& device() const { return device_; }

private:
    class Claim;
    Register registerFor(std::uint16_t address) const;
    void ioctlOrThrow(unsigned long request, void* argument, const char* what);
    std::string holder() const;
    void restoreSharedControl();

    std::string device_;
    std::string waitingFor_;  // what a wait for the port names: "the parallel port DEVICE"
    PpdevOptions options_;
    posix::UniqueFd fd_;
    ParportInfo port_;
    posix::UniqueFd active_;  // PROC/.../parportN/devices/active: who holds the port now
    std::optional<SharedControl> shared_;
    std::optional<std::uint8_t> ownControl_;  // the control value ppdev restores for us
    std::mutex mutex_;                        // one access at a time among our own threads
};

// What the user can do about an open of the ppdev node device that failed with error: join its
// group, load ppdev ...; empty when there is nothing to say.
std::string openRemedy(const std::string& device, int error);

// "cannot open DEVICE: reason; remedy" for an open of a ppdev node that failed with error.
[[noreturn]] void throwOpenFailure(const std::string& device, int error);

}  // namespace portlib
