// SPDX-License-Identifier: MIT
#include "libinpout32/gpio/gpiochips.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string_view>

#include "posix/error.h"
#include "posix/group.h"

namespace portlib {

int gpioChipNumber(const std::string& name) {
    constexpr std::string_view prefix = "gpiochip";
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return -1;
    int number = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [stop, error] = std::from_chars(first, last, number);
    return error == std::errc() && stop == last ? number : -1;
}

std::vector<GpioChipNode> gpioChipNodes(const std::string& devRoot) {
    std::vector<GpioChipNode> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(devRoot, error)) {
        const int number = gpioChipNumber(entry.path().filename().string());
        if (number >= 0) nodes.push_back({number, entry.path().string()});
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const GpioChipNode& a, const GpioChipNode& b) { return a.number < b.number; });
    return nodes;
}

std::string gpioOpenRemedy(const std::string& path, int error) {
    struct stat st {};
    switch (error) {
        case EACCES:
        case EPERM:
            if (::stat(path.c_str(), &st) != 0) return posix::joinGroup("gpio");
            if (st.st_gid != 0)
                return posix::joinGroup(posix::groupName(st.st_gid, std::to_string(st.st_gid)));
            // Root's alone, as the kernel makes the nodes: an administrator gives the one chip
            // to group gpio.
            return "only root may open it: an administrator gives it to group gpio with sudo "
                   "parport gpio-group " +
                   std::filesystem::path(path).filename().string() + "; then " +
                   posix::joinGroup("gpio");
        case ENOTTY:
        case ENODEV:
            return "it is no GPIO chip";
        default:
            return {};
    }
}

std::string gpioMissingReason() {
    return "this build has no GPIO lines: it was built without the kernel's GPIO interface "
           "version 2 (linux/gpio.h of Linux 5.10 or later)";
}

void refuseMissingGpio(const std::string& setting) {
    posix::throwErrno(ENOTSUP,
                      {.what = setting,
                       .remedy = "choose another INPOUT32_DEVICE, or build the programs "
                                 "on a Linux system whose kernel headers are 5.10 or later",
                       .reason = gpioMissingReason()});
}

bool isGpioLineRequest(int fd) {
    constexpr std::string_view kRequest = "anon_inode:gpio-line";
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[64];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n >= 0 && std::string_view(target, static_cast<std::size_t>(n)) == kRequest;
}

}  // namespace portlib
