/*
 * Turns the text files below procRoot/sys/dev/parport into ParportInfo values and answers address
 * questions from them. Listing every port and looking one up by number both end in readBases,
 * which parses a port's base-addr; the address lookups work on the results and touch no file.
 * Nothing is cached, so each listing or numbered lookup reads the files afresh. Failures to read
 * or parse leave as exceptions, while an address that matches no port is an empty optional.
 */
#include "parportinfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "fd.h"

namespace inpout32 {

namespace {

std::string parportFolder(const std::string& procRoot) { return procRoot + "/sys/dev/parport"; }

// base-addr holds the base and, for ports with extended registers, a second tab-separated
// address: the base of those.
ParportInfo readBases(int number, const std::string& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throwErrno(errno, "cannot read " + file);
    char buffer[64];
    ssize_t n;
    do n = ::read(fd.get(), buffer, sizeof buffer - 1);
    while (n < 0 && errno == EINTR);
    if (n < 0) throwErrno(errno, "cannot read " + file);
    std::string_view text(buffer, static_cast<std::size_t>(n));
    std::uint16_t bases[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        // At the end of the text the search gives npos; min turns that into the remaining size,
        // because remove_prefix past the end is undefined.
        text.remove_prefix(std::min(text.find_first_not_of("\t\n "), text.size()));
        const std::string_view word = text.substr(0, text.find_first_of("\t\n "));
        unsigned value = 0;
        const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // Numbers are decimal: "888\t1912" gives 0x378 and 0x778. The whole word must parse, so
        // "888x" is refused, and the range is checked before the cast below could cut off high
        // bits.
        if (word.empty() || error != std::errc() || stop != word.data() + word.size() ||
            value > 0xFFFF) {
            if (i == 0) throwErrno(EINVAL, file + " holds no I/O address");
            break;  // a second number that is not an address is no extended base
        }
        bases[i] = static_cast<std::uint16_t>(value);
        text.remove_prefix(word.size());
    }
    return {number, bases[0], bases[1]};
}

}  // namespace

std::optional<Register> ParportInfo::registerAt(std::uint16_t address) const {
    // The first test keeps the difference from going negative. With base 0x378, 0x37A gives 2
    // (Control) and 0x37B gives 3, so none.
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
        throwErrno(error.value(), "cannot list " + parportFolder(procRoot));
    }
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        constexpr std::string_view prefix = "parport";
        int number = 0;
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        if (!name.starts_with(prefix) || first == last) continue;  // "default" and the like
        const auto [stop, failure] = std::from_chars(first, last, number);
        // The rest of the name must be a number to its end: "parport0" passes, "parport0a" is
        // skipped.
        if (failure != std::errc() || stop != last) continue;
        ports.push_back(readBases(number, entry.path().string() + "/base-addr"));
    }
    // Directory order is unspecified. Comparing numbers, not names, puts parport2 before
    // parport10.
    std::sort(ports.begin(), ports.end(),
              [](const ParportInfo& a, const ParportInfo& b) { return a.number < b.number; });
    return ports;
}

ParportInfo parportNumbered(int number, const std::string& procRoot) {
    const std::string folder = parportFolder(procRoot) + "/parport" + std::to_string(number);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throwErrno(ENOENT, "the kernel lists no parallel port parport" + std::to_string(number) +
                               " (" + folder + " is missing)");
    return readBases(number, folder + "/base-addr");
}

std::optional<ParportInfo> findParport(std::uint16_t address,
                                       const std::vector<ParportInfo>& ports) {
    // If ports overlap, the first in the given order wins.
    for (const ParportInfo& port : ports)
        if (port.registerAt(address)) return port;
    return std::nullopt;
}

std::string hexAddress(std::uint16_t address) {
    std::ostringstream text;
    text << "0x" << std::hex << address;
    return text.str();
}

}  // namespace inpout32
