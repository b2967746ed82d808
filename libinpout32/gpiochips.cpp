// SPDX-License-Identifier: MIT
#include "libinpout32/gpiochips.h"

#include <gpiod.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "posix/error.h"
#include "posix/fd.h"
#include "posix/group.h"

namespace portlib {

void GpiodChipCloser::operator()(gpiod_chip* chip) const noexcept { gpiod_chip_close(chip); }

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

GpiodChip openGpioChip(const std::string& path) {
    GpiodChip chip(gpiod_chip_open(path.c_str()));
    if (!chip) {
        const int error = errno;
        posix::throwErrno(error,
                          {"cannot open the GPIO chip " + path, gpioOpenRemedy(path, error)});
    }
    return chip;
}

GpioChipInfo describeGpioChip(gpiod_chip* chip, const std::string& path) {
    GpioChipInfo info{gpiod_chip_name(chip), gpiod_chip_label(chip), {}, {}};
    const unsigned count = gpiod_chip_num_lines(chip);
    for (unsigned offset = 0; offset < count; ++offset) {
        // Each line's information, asked of the kernel afresh.
        gpiod_line* line = gpiod_chip_get_line(chip, offset);
        if (!line)
            posix::throwErrno(errno,
                              {"cannot read line " + std::to_string(offset) + " of " + path});
        const char* name = gpiod_line_name(line);
        const char* consumer = gpiod_line_consumer(line);
        info.lineNames.emplace_back(name ? name : "");
        info.consumers.emplace_back(gpiod_line_is_used(line) ? (consumer ? consumer : "?") : "");
    }
    return info;
}

}  // namespace portlib
