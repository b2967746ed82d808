// SPDX-License-Identifier: MIT
#include "libinpout32/sim/simport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "libinpout32/sim/simtexts.h"
#include "posix/error.h"

namespace portlib {

namespace {

// A name for the temporary file beside name: NAME.XXXXXX, six random letters or digits.
std::string temporaryName(const std::string& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::string temporary = name + ".";
    for (int i = 0; i < 6; ++i) temporary += kLetters[source() % (sizeof kLetters - 1)];
    return temporary;
}

// Creates name in folder (a descriptor, or AT_FDCWD for a path) as a zero-filled file of kSize
// bytes with mode 0600; shown names it in messages. The file is built under a temporary name
// and linked into place, so a second process starting at the same moment sees either no file or
// a whole one, never a short one.
void createSpace(int folder, const std::string& name, const std::string& shown) {
    std::string temporary;
    posix::UniqueFd fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temporary = temporaryName(name);
        fd.reset(::openat(folder, temporary.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) break;
    }
    if (!fd) posix::throwErrno(errno, {simtext::cannotCreate(shown), simtext::kChooseAnother});
    int error = 0;
    if (::ftruncate(fd.get(), static_cast<off_t>(SimPort::kSize)) != 0)
        error = errno;
    else if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0 && errno != EEXIST)
        error = errno;  // EEXIST: another process created it first, which is as good
    ::unlinkat(folder, temporary.c_str(), 0);
    if (error != 0)
        posix::throwErrno(error, {simtext::cannotCreate(shown), simtext::kChooseAnother});
}

// name in folder (a descriptor, or AT_FDCWD for a path), opened for reading and writing, made
// when it is missing; shown names it in messages.
posix::UniqueFd openSpace(int folder, const std::string& name, const std::string& shown) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Whatever name names is opened without waiting (a serial line waits for its carrier in
        // open) and never becomes our controlling terminal; SimPort refuses it unless it is a
        // regular file before any read or write. A link is never followed: in a folder another
        // user may change, it could be pointed elsewhere between the user's choice and the open.
        posix::UniqueFd fd(::openat(folder, name.c_str(),
                                    O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
        if (fd) return fd;
        if (errno == ELOOP)
            posix::throwErrno(ELOOP, {.what = simtext::cannotOpen(shown),
                                      .remedy = simtext::kNameTheFile,
                                      .reason = simtext::kIsALink});
        if (errno != ENOENT || attempt > 0)
            posix::throwErrno(errno, {simtext::cannotOpen(shown), simtext::kChooseAnother});
        createSpace(folder, name, shown);
    }
    posix::throwErrno(ENOENT, {simtext::cannotOpen(shown), simtext::kChooseAnother});
}

}  // namespace

SimPort::SimPort(std::string path) : SimPort(AT_FDCWD, path, path) {}

SimPort::SimPort(const PrivateFolder& folder, const std::string& name)
    : SimPort(folder.fd(), name, folder.pathOf(name)) {}

SimPort::SimPort(int folder, const std::string& name, std::string shown)
    : path_(std::move(shown)), fd_(openSpace(folder, name, path_)) {
    checkOpened();
}

SimPort::SimPort(posix::UniqueFd fd, std::string path)
    : path_(std::move(path)), fd_(std::move(fd)) {
    checkOpened();
}

Keeping SimPort::keeping() const { return {Keeping::Way::SimFile, fd_.get()}; }

void SimPort::checkOpened() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) posix::throwErrno(errno, {simtext::cannotExamine(path_)});
    if (!S_ISREG(st.st_mode))
        posix::throwErrno(EINVAL, {simtext::notARegularFile(path_), simtext::kChooseAnother});
    if (static_cast<std::size_t>(st.st_size) != kSize)
        posix::throwErrno(EINVAL,
                          {simtext::wrongSize(path_, st.st_size), simtext::kRemoveOrChoose});
}

void SimPort::checkStillThere() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) posix::throwErrno(errno, {simtext::cannotExamine(path_)});
    if (st.st_nlink == 0)
        posix::throwErrno(ENOENT, {simtext::removed(path_), simtext::kStartAgain});
    if (static_cast<std::size_t>(st.st_size) != kSize)
        posix::throwErrno(EIO,
                          {simtext::resized(path_, st.st_size), simtext::kRemoveAndStartAgain});
}

std::uint8_t SimPort::read(std::uint16_t address) {
    std::uint8_t value = 0;
    for (;;) {
        const ssize_t n = ::pread(fd_.get(), &value, 1, address);
        if (n == 1) break;
        if (n == 0) {
            checkStillThere();  // says how short
            posix::throwErrno(EIO, {simtext::cutShort(path_)});
        }
        if (errno != EINTR) posix::throwErrno(errno, {simtext::cannotRead(path_)});
    }
    // A byte of a file that is no longer the port (cut short or removed) is not the register.
    checkStillThere();
    return value;
}

void SimPort::write(std::uint16_t address, std::uint8_t value) {
    // A write past the end would silently grow a file cut short back to life: check first. A cut
    // that lands between the check and the write still leaves the wrong size, which the next
    // call reports.
    checkStillThere();
    for (;;) {
        const ssize_t n = ::pwrite(fd_.get(), &value, 1, address);
        if (n == 1) return;
        if (n == 0) posix::throwErrno(EIO, {simtext::cannotWrite(path_)});
        if (errno != EINTR) posix::throwErrno(errno, {simtext::cannotWrite(path_)});
    }
}

std::unique_ptr<SimPort> defaultSimPort() {
    const PrivateFolder folder("for the simulated port",
                               "choose a file with INPOUT32_DEVICE=sim:PATH");
    return std::make_unique<SimPort>(folder, "io-space");
}

}  // namespace portlib
