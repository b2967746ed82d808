// SPDX-License-Identifier: MIT
// The holder of a set of GPIO lines: one small process per set that keeps the kernel's request of
// the lines for as long as one of our programs uses them, and after that for as long as they
// are lit, so that they stay driven between writes and after a program ends, on every driver.
//
// It listens on a socket in the user's private folder (privatefolder.h), bound and reached
// through the folder's descriptor, and serves only its own user: each end checks the other's
// user (SO_PEERCRED), and a program takes only GPIO line requests. Each of our programs connects,
// receives a copy of the request's file descriptor (SCM_RIGHTS) and reads and writes the lines
// through it with one ioctl, as if it held them itself: no round trip through the holder. The
// holder counts its programs: one that goes without saying goodbye (killed, crashed) has its lines
// zeroed at once; once none is left and the lines are at 0 (or were never made outputs), the
// holder lets them go and ends.
//
// The holder is the port's keeper in its listening form (inpout32-keeper, keeper/lineholder.h),
// an ordinary program of its own, started by the first program that needs it with the lines
// already requested and the socket already listening (keeper/keeperlink.h).
#pragma once

#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libinpout32/privatefolder.h"
#include "posix/fd.h"

namespace portlib {

// One chip's share of the lines: the chip, the first of its lines (whose direction tells the
// holder whether the lines are outputs), how many there are, and the request of them.
struct GpioHeldLines {
    int chip = -1;
    unsigned firstOffset = 0;
    unsigned count = 0;
    posix::UniqueFd request;
};

// What a program says to the holder, one byte each.
namespace gpioholder {
inline constexpr char kUse = 'C';      // "hand me the lines": the program is counted until it goes
inline constexpr char kAsk = 'Q';      // "tell me about yourself" (parport list)
inline constexpr char kGoodbye = 'G';  // the program ends in order: its lines keep their levels
inline constexpr std::size_t kMaxChips = 13;  // thirteen lines are on thirteen chips at most

// The one byte and the descriptors that go with it, as the holder hands the requests over and a
// program receives them.
struct HandOver {
    char byte = kUse;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxChips)] = {};
    msghdr message{};

    // With room for count descriptors.
    explicit HandOver(std::size_t count) {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
};
}  // namespace gpioholder

// What the holder does with a request: the kernel's ioctls for GPIO lines (gpioKernelOps,
// gpiochips.h), a plain file in the tests. Each returns 0 or an errno.
class GpioLineOps {
public:
    virtual ~GpioLineOps() = default;
    virtual int levels(int request, std::uint64_t* levels) = 0;
    virtual int zero(int request) = 0;
    virtual bool isOutput(int chip, unsigned offset) = 0;
};

// Everything a holder is started with: descriptors the starter lends it (open in the starting
// program, which closes its own once the holder has them) and what they are.
struct GpioHolderSetup {
    struct Chip {
        int chip = -1;  // the chip, whose first line's direction tells whether they are outputs
        int request = -1;
        unsigned firstOffset = 0;
        unsigned count = 0;
    };
    int listener = -1;  // listening at socketName already
    int folder = -1;    // the private folder, where the socket and the lock are
    std::string socketName, lockName;
    bool zeroes = false;  // data lines, zeroed for a vanished program; else inputs
    std::string lines;    // which lines, as GpioHolderState::lines
    std::vector<Chip> chips;
};

// How a link starts a holder, and what it takes from one: the keeper and the kernel's check
// (gpioport.cpp), a holder of a test's own.
struct GpioHolderStarter {
    // Starts the holder of setup; throws std::system_error when it cannot.
    std::function<void(const GpioHolderSetup&)> start;
    // Whether a descriptor a holder hands over is a request of lines.
    bool (*isRequest)(int fd) = nullptr;
};

// What a holder says about itself: plain data, as it goes over the socket.
struct GpioHolderState {
    pid_t pid = 0;
    uid_t uid = 0;
    unsigned programs = 0;     // our programs connected now
    unsigned count = 0;        // how many lines it holds
    std::uint64_t levels = 0;  // their levels, bit i the i-th line in the order of lines
    bool outputs = false;      // whether the lines are outputs
    bool zeroes = false;       // whether they are data lines (zeroed for a vanished program)
    // Which lines, "gpiochip1 0,1,2,3,4,5,6,7;" for each chip, terminated.
    std::array<char, 200> lines{};

    // lines up to its terminating zero, never past the array's end.
    std::string_view lineText() const {
        return {lines.data(), ::strnlen(lines.data(), lines.size())};
    }
};

// What a holder sends when asked about itself: this header, then its GpioHolderState. A holder
// may outlive an upgrade of the package, so the header says which answer follows.
constexpr std::uint32_t kGpioHolderAnswerMagic = 0x48495047;  // "GPIH" in the order it is sent
constexpr std::uint32_t kGpioHolderAnswerVersion = 2;         // 1: the bare state, no header
struct GpioHolderAnswerHeader {
    std::uint32_t magic = kGpioHolderAnswerMagic;
    std::uint32_t version = kGpioHolderAnswerVersion;
    std::uint32_t size = sizeof(GpioHolderState);
};

// What a holder answered when asked about itself.
struct GpioHolderAnswer {
    bool listening = false;                // something accepted the connection
    std::optional<GpioHolderState> state;  // its state, when it answered as a holder of ours
    std::string problem;                   // else why not ("did not answer within 1 s", ...)
};

// A holder's socket: its name in the private folder, which it is reached through.
struct GpioHolderSocket {
    std::shared_ptr<const PrivateFolder> folder;
    std::string name;
    std::string path() const { return folder->pathOf(name); }  // for messages
};

// The socket of the holder of name ("gpio-data-..."), in the private folder, which is opened
// and checked here. Throws as PrivateFolder.
GpioHolderSocket gpioHolderSocket(const std::string& name);

// Our program's connection to the holder of one set of lines.
class GpioHolderLink {
public:
    // Connects to the holder at socket, or, when none answers there, requests the lines
    // with request (which waits for other holders and throws as it does) and starts one with
    // starter. zeroes says whether the lines are outputs whose lit state the holder keeps (the
    // data lines) or inputs (let go once no program uses them); lines says which lines they are,
    // as GpioHolderState::lines.
    // Throws std::system_error: the folder's or the socket's errno, EPERM for a holder of
    // another user, EPROTO for a holder that does not answer as one or hands over anything but
    // requests (as starter.isRequest tells), what starter.start throws.
    GpioHolderLink(const GpioHolderSocket& socket, bool zeroes, const GpioHolderStarter& starter,
                   const std::string& lines,
                   const std::function<std::vector<GpioHeldLines>()>& request);
    // Says goodbye: the lines keep their levels.
    ~GpioHolderLink();
    GpioHolderLink(const GpioHolderLink&) = delete;
    GpioHolderLink& operator=(const GpioHolderLink&) = delete;

    // The requests the holder handed over, one per chip in the order request gave them.
    std::vector<posix::UniqueFd> takeRequests() { return std::move(requests_); }

private:
    posix::UniqueFd socket_;
    std::vector<posix::UniqueFd> requests_;
};

// Asks the holder at socket about itself, waiting at most about a second for the whole
// answer. Nothing it says is trusted: the answer's header (its kind, version and size) is
// checked and the text of its lines ends within its array whatever was sent. A holder of
// another user is not asked: its answer's problem says whose it is.
GpioHolderAnswer askGpioHolder(const GpioHolderSocket& socket);

// The sockets of this user's holders, in the private folder. Throws as PrivateFolder.
std::vector<GpioHolderSocket> gpioHolderSockets();

}  // namespace portlib
