// SPDX-License-Identifier: MIT
#include "libinpout32/parallel/sharedcontrol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "libinpout32/notice.h"
#include "posix/group.h"

namespace portlib {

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
    printNotice("the control register is not shared with the port's other programs: " + path + " " +
                why + "; this program keeps its own control value");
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
        why = "could have been written by a user outside the port's group " +
              posix::groupName(deviceGroup);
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

}  // namespace portlib
