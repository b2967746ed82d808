// SPDX-License-Identifier: MIT
#include "libinpout32/sim/simport.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "libinpout32/sim/simtexts.h"
#include "posix/error.h"

namespace portlib {

namespace {

// Creates path as a zero-filled file of kSize bytes with mode 0600. The file is built under a
// temporary name and linked into place, so a second process starting at the same moment sees
// either no file or a whole one, never a short one.
void createSpace(const std::string& path) {
    std::string temporary = path + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    posix::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));  // created with mode 0600
    if (!fd) posix::throwErrno(errno, {simtext::cannotCreate(path), simtext::kChooseAnother});
    int error = 0;
    if (::ftruncate(fd.get(), static_cast<off_t>(SimPort::kSize)) != 0)
        error = errno;
    else if (::link(name.data(), path.c_str()) != 0 && errno != EEXIST)
        error = errno;  // EEXIST: another process created it first, which is as good
    ::unlink(name.data());
    if (error != 0)
        posix::throwErrno(error, {simtext::cannotCreate(path), simtext::kChooseAnother});
}

// An environment variable's value; empty when it is unset.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The user's home folder: $HOME when it is an absolute path, else the one the user database gives.
std::string homeFolder() {
    const std::string home = environment("HOME");
    if (home.starts_with('/')) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    posix::throwErrno(ENOENT, {"no home folder for the simulated port",
                               "set HOME, or choose a file with INPOUT32_DEVICE=sim:PATH"});
}

// Makes each missing folder above path, with mode 0700; existing ones are left as they are.
void makeFoldersAbove(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            posix::throwErrno(errno, {simtext::cannotCreateFolder(folder)});
    }
}

// The folder of the default file: inpout32 in the session's runtime folder; without one, in the
// user's state folder ($XDG_STATE_HOME when it is an absolute path, else ~/.local/state), whose
// missing folders are made here. Both belong to the user alone: no other user can make the
// folder first, as anyone could in a shared place such as /tmp.
std::string defaultSimFolder() {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty()) return runtime + "/inpout32";
    std::string state = environment("XDG_STATE_HOME");
    if (!state.starts_with('/')) state = homeFolder() + "/.local/state";
    const std::string folder = state + "/inpout32";
    makeFoldersAbove(folder);
    return folder;
}

posix::UniqueFd openSpace(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Whatever path names is opened without waiting (a serial line waits for its carrier in
        // open) and never becomes our controlling terminal; SimPort refuses it unless it is a
        // regular file before any read or write. A link is never followed: in a folder another
        // user may change, it could be pointed elsewhere between the user's choice and the open.
        posix::UniqueFd fd(
            ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
        if (fd) return fd;
        if (errno == ELOOP)
            posix::throwErrno(ELOOP, {.what = simtext::cannotOpen(path),
                                      .remedy = simtext::kNameTheFile,
                                      .reason = simtext::kIsALink});
        if (errno != ENOENT || attempt > 0)
            posix::throwErrno(errno, {simtext::cannotOpen(path), simtext::kChooseAnother});
        createSpace(path);
    }
    posix::throwErrno(ENOENT, {simtext::cannotOpen(path), simtext::kChooseAnother});
}

}  // namespace

SimPort::SimPort(std::string path) : path_(std::move(path)), fd_(openSpace(path_)) {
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

std::string privateFolder(const std::string& purpose, const std::string& remedy) {
    const std::string folder = defaultSimFolder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        posix::throwErrno(errno, {simtext::cannotCreateFolder(folder)});
    // Only a real folder of ours that nobody else can write is safe to keep the port in: one that
    // someone else made first, or a link, is never taken.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) posix::throwErrno(errno, {"cannot examine " + folder});
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)
        posix::throwErrno(EPERM, {.what = "refusing the folder " + folder + " " + purpose,
                                  .remedy = remedy,
                                  .reason = "it is not a private folder of yours"});
    return folder;
}

std::string defaultSimPath() {
    return privateFolder("for the simulated port",
                         "remove it, or choose a file with INPOUT32_DEVICE=sim:PATH") +
           "/io-space";
}

}  // namespace portlib
