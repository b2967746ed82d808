// SPDX-License-Identifier: MIT
#include "libinpout32/privatefolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "libinpout32/notice.h"
#include "libinpout32/outsidetext.h"
#include "posix/error.h"

namespace portlib {

namespace {

constexpr const char* kName = "inpout32";

// A folder opened with O_PATH, and its path for messages.
struct OpenFolder {
    posix::UniqueFd fd;
    std::string path;
};

// An environment variable's value; empty when it is unset.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "REMEDY, or OTHERWISE", or REMEDY alone.
std::string orElse(const std::string& remedy, const std::string& otherwise) {
    return otherwise.empty() ? remedy : remedy + ", or " + otherwise;
}

// The user's home folder: $HOME when it is an absolute path, else the one the user database gives.
std::string homeFolder(const std::string& purpose, const std::string& otherwise) {
    const std::string home = environment("HOME");
    if (home.starts_with('/')) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    posix::throwErrno(ENOENT, {"no home folder " + purpose, orElse("set HOME", otherwise)});
}

// Makes each missing folder above path, with mode 0700; existing ones are left as they are.
void makeFoldersAbove(const std::string& path, const std::string& purpose) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            posix::throwErrno(errno, {"cannot create the folder " + folder + " " + purpose});
    }
}

// The session's runtime folder, opened, when the XDG base directory rules let it be used: an
// absolute path to a folder of the effective user's with mode 0700. Nothing when it is unset,
// and nothing, said once, when it is anything else: a relative path, a folder others may enter,
// or another user's, as root's environment has it after `su` without `-`.
std::optional<OpenFolder> runtimeFolder() {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return std::nullopt;
    posix::UniqueFd fd;
    if (runtime.starts_with('/'))
        fd.reset(::open(runtime.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) == 0700)
        return OpenFolder{std::move(fd), runtime};
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        printNotice("XDG_RUNTIME_DIR=" + shownText(runtime) +
                    " is not a runtime folder of yours (an absolute path to a folder you own, "
                    "mode 0700), so your state folder is used instead");
    return std::nullopt;
}

// The user's state folder, opened: $XDG_STATE_HOME when it is an absolute path, else
// ~/.local/state; missing folders on the way to it are made.
OpenFolder stateFolder(const std::string& purpose, const std::string& otherwise) {
    std::string state = environment("XDG_STATE_HOME");
    if (!state.starts_with('/')) state = homeFolder(purpose, otherwise) + "/.local/state";
    makeFoldersAbove(state + "/" + kName, purpose);
    posix::UniqueFd fd(::open(state.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) posix::throwErrno(errno, {"cannot open the folder " + state + " " + purpose});
    return {std::move(fd), state};
}

}  // namespace

PrivateFolder::PrivateFolder(const std::string& purpose, const std::string& otherwise) {
    std::optional<OpenFolder> base = runtimeFolder();
    if (!base) base = stateFolder(purpose, otherwise);
    path_ = base->path + "/" + kName;
    if (::mkdirat(base->fd.get(), kName, 0700) != 0 && errno != EEXIST)
        posix::throwErrno(errno, {"cannot create the folder " + path_ + " " + purpose});
    // Only a real folder of ours that nobody else can use is safe to keep our files in: one that
    // someone else made first, or a link, is never taken. What is checked is what was opened,
    // and everything after goes through this descriptor, whatever the name comes to mean.
    fd_.reset(::openat(base->fd.get(), kName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_ && errno != ENOTDIR && errno != ELOOP)
        posix::throwErrno(errno, {"cannot open the folder " + path_ + " " + purpose});
    struct stat st {};
    if (fd_ && ::fstat(fd_.get(), &st) != 0)
        posix::throwErrno(errno, {"cannot examine the folder " + path_ + " " + purpose});
    if (!fd_ || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)
        posix::throwErrno(EPERM, {.what = "refusing the folder " + path_ + " " + purpose,
                                  .remedy = orElse("remove it", otherwise),
                                  .reason = "it is not a private folder of yours"});
}

sockaddr_un PrivateFolder::socketAddress(const std::string& name) const {
    // The magic link of the descriptor stands for the folder itself, whatever its name now.
    const std::string path = "/proc/self/fd/" + std::to_string(fd_.get()) + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        posix::throwErrno(ENAMETOOLONG, {"cannot use the socket " + pathOf(name)});
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

std::vector<std::string> PrivateFolder::socketsNamed(const std::string& prefix) const {
    posix::UniqueFd listing(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(listing ? ::fdopendir(listing.get()) : nullptr,
                                                     &::closedir);
    if (!folder) posix::throwErrno(errno, {"cannot list the folder " + path_});
    listing.release();  // the listing's now
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name.starts_with(prefix) &&
            ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISSOCK(st.st_mode))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace portlib
