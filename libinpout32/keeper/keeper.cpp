// SPDX-License-Identifier: MIT
#include "libinpout32/keeper/keeper.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "errorline.h"
#include "libinpout32/device.h"
#include "libinpout32/keeper/keeperprotocol.h"
#include "libinpout32/keeper/lineholder.h"
#include "libinpout32/sim/simport.h"
#if PORTLIB_HAS_GPIO
#include "libinpout32/gpio/gpiochips.h"
#endif

namespace portlib::keeper {

Watch parseWatch(int argc, const char* const* argv) {
    if (argc != 2) throw std::invalid_argument("usage: inpout32-keeper sim|device SETTING");
    const std::string kind = argv[0], setting = argv[1];
    if (kind == kSim) return {Watch::Kind::Sim, setting};
    if (kind != kDevice) throw std::invalid_argument("unknown kind of port: " + kind);
    // The keeper opens a device value only for the ports the library reopens here: never a
    // GPIO line, a link (which would start ssh) or a simulated port's file by name.
    switch (parseDevice(setting.c_str()).kind) {
        case Device::Kind::Auto:
        case Device::Kind::Ppdev:
        case Device::Kind::Direct:
            return {Watch::Kind::Device, setting};
        case Device::Kind::Sim:
        case Device::Kind::Gpio:
        case Device::Kind::Ssh:
            break;
    }
    throw std::invalid_argument("INPOUT32_DEVICE=" + setting + " is not kept by reopening it");
}

Ending awaitEnd(int socket) {
    bool goodbye = false;
    char bytes[64];
    for (;;) {
        const ssize_t n = ::recv(socket, bytes, sizeof bytes, 0);
        if (n > 0) {
            if (std::memchr(bytes, kGoodbye, static_cast<std::size_t>(n))) goodbye = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Closed, or reset: the program has gone either way.
        return goodbye ? Ending::Goodbye : Ending::Vanished;
    }
}

KeptPort::KeptPort(Watch watch, posix::UniqueFd port) : watch_(std::move(watch)) {
    if (watch_.kind == Watch::Kind::Sim) {
        const Device device = parseDevice(watch_.setting.c_str());
        sim_ = std::make_unique<SimPort>(std::move(port),
                                         device.path.empty() ? "the simulated port" : device.path);
    }
}

void KeptPort::zero() {
    if (sim_) {
        sim_->write(kDataRegister, 0);
        return;
    }
    openBackend(watch_.setting.c_str())->write(kDataRegister, 0);
}

namespace {

void answer(int socket, const std::string& bytes) {
    // The program may have gone already: its closed end is then seen by awaitEnd.
    static_cast<void>(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL));
}

}  // namespace

namespace {

// The listening form: the holder of a set of GPIO lines. It leaves the process that started it
// at once (which reaps it and learns from its status that the holder took its arguments), so
// that it belongs to no program.
int hold(int argc, const char* const* argv) {
#if PORTLIB_HAS_GPIO
    GpioHolderSetup setup;
    try {
        setup = parseHolder(argc, argv);
    } catch (const std::exception& e) {
        printLine(kProgram, e.what());
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child > 0) ::_exit(0);
    return holdLines(setup, gpioKernelOps());
#else
    static_cast<void>(argc);
    static_cast<void>(argv);
    printLine(kProgram, "GPIO lines are left out of this build");
    return 2;
#endif
}

// The watching form: one program's port.
int watch(int argc, const char* const* argv) {
    posix::UniqueFd socket(kSocketFd);
    struct stat st {};
    if (::fstat(socket.get(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        printLine(kProgram, "started without its program's socket: it is started by libinpout32");
        return 1;
    }
    std::unique_ptr<KeptPort> port;
    try {
        const Watch watch = parseWatch(argc, argv);
        port = std::make_unique<KeptPort>(
            watch, posix::UniqueFd(watch.kind == Watch::Kind::Sim ? kPortFd : -1));
    } catch (const std::exception& e) {
        answer(socket.get(), std::string(1, kRefused) + e.what());
        printLine(kProgram, e.what());
        return 1;
    }
    answer(socket.get(), std::string(1, kReady));
    if (awaitEnd(socket.get()) == Ending::Goodbye) return 0;
    try {
        port->zero();
    } catch (const std::exception& e) {
        printLine(kProgram, std::string("cannot zero the port its program left: ") + e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int run(int argc, const char* const* argv) {
    // Nothing of a folder is held: the program may have been started from one that is to be
    // unmounted.
    if (::chdir("/") != 0)
        printLine(kProgram, std::string("cannot change to /: ") + std::strerror(errno));
    if (argc >= 2 && std::string(argv[1]) == kHold) return hold(argc - 2, argv + 2);
    return watch(argc - 1, argv + 1);
}

}  // namespace portlib::keeper
