// SPDX-License-Identifier: MIT
#include "libinpout32/parallel/parportinfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "posix/error.h"
#include "posix/fd.h"

namespace portlib {

namespace {

std::string parportFolder(const std::string& procRoot) { return procRoot + "/sys/dev/parport"; }

// The start of a small kernel file; std::system_error with the errno when it cannot be read.
std::string readSmallFile(const std::string& file) {
    posix::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) posix::throwErrno(errno, {"cannot read " + file});
    char buffer[256];
    ssize_t n;
    do n = ::read(fd.get(), buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n < 0) posix::throwErrno(errno, {"cannot read " + file});
    return std::string(buffer, static_cast<std::size_t>(n));
}

// base-addr holds the base and, for ports with extended registers, a second tab-separated
// address: the base of those.
ParportInfo readBases(int number, const std::string& file) {
    const std::string buffer = readSmallFile(file);
    std::string_view text(buffer);
    std::uint16_t bases[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        text.remove_prefix(std::min(text.find_first_not_of("\t\n "), text.size()));
        const std::string_view word = text.substr(0, text.find_first_of("\t\n "));
        unsigned value = 0;
        const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (word.empty() || error != std::errc() || stop != word.data() + word.size() ||
            value > 0xFFFF) {
            if (i == 0) posix::throwErrno(EINVAL, {file + " holds no I/O address"});
            break;  // a second number that is not an address is no extended base
        }
        bases[i] = static_cast<std::uint16_t>(value);
        text.remove_prefix(word.size());
    }
    return {number, bases[0], bases[1]};
}

}  // namespace

std::string parportName(int number) { return "parport" + std::to_string(number); }

std::string parportNode(int number, const std::string& devRoot) {
    return devRoot + "/" + parportName(number);
}

std::string parportProcFolder(int number, const std::string& procRoot) {
    return parportFolder(procRoot) + "/" + parportName(number);
}

std::optional<Register> ParportInfo::registerAt(std::uint16_t address) const {
    if (address < base || address - base > 2) return std::nullopt;
    return static_cast<Register>(address - base);
}

std::vector<ParportInfo> listParports(const std::string& procRoot) {
    namespace fs = std::filesystem;
    std::vector<ParportInfo> ports;
    std::error_code error;
    fs::directory_iterator entries(parportFolder(procRoot), error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory) return ports;
        posix::throwErrno(error.value(), {"cannot list " + parportFolder(procRoot)});
    }
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        constexpr std::string_view prefix = "parport";
        int number = 0;
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        if (!name.starts_with(prefix) || first == last) continue;  // "default" and the like
        const auto [stop, failure] = std::from_chars(first, last, number);
        if (failure != std::errc() || stop != last) continue;
        ports.push_back(readBases(number, entry.path().string() + "/base-addr"));
    }
    std::sort(ports.begin(), ports.end(),
              [](const ParportInfo& a, const ParportInfo& b) { return a.number < b.number; });
    return ports;
}

ParportInfo parportNumbered(int number, const std::string& procRoot) {
    const std::string folder = parportProcFolder(number, procRoot);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        posix::throwErrno(ENOENT, {"the kernel lists no parallel port " + parportName(number) +
                                   " (" + folder + " is missing)"});
    return readBases(number, folder + "/base-addr");
}

std::string activeHolder(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    if (text == "none") return {};
    return std::string(text);
}

ParportState parportState(int number, const std::string& procRoot) {
    const std::string folder = parportProcFolder(number, procRoot);
    ParportState state;
    try {
        std::string modes = readSmallFile(folder + "/modes");
        modes = modes.substr(0, modes.find('\n'));
        for (std::size_t start = 0; start < modes.size();) {
            const std::size_t end = std::min(modes.find(',', start), modes.size());
            if (end > start) state.modes.push_back(modes.substr(start, end - start));
            start = end + 1;
        }
    } catch (const std::system_error&) {
        // An older kernel or a driver that does not say: no modes to show.
    }
    try {
        state.holder = activeHolder(readSmallFile(folder + "/devices/active"));
    } catch (const std::system_error&) {
    }
    return state;
}

std::optional<ParportInfo> findParport(std::uint16_t address,
                                       const std::vector<ParportInfo>& ports) {
    for (const ParportInfo& port : ports)
        if (port.registerAt(address)) return port;
    return std::nullopt;
}

std::string describePort(const ParportInfo& port, const std::string& devRoot) {
    return parportName(port.number) + " at " + hexAddress(port.base) + " (" +
           parportNode(port.number, devRoot) + ")";
}

}  // namespace portlib
