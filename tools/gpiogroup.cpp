// SPDX-License-Identifier: MIT
#include "tools/gpiogroup.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "libinpout32/gpio/gpiochips.h"
#include "posix/error.h"
#include "posix/fd.h"

namespace parport {

namespace {

// Runs command (places.udevadm and its arguments) and waits for it; its failure is reported, not
// thrown: the rule is written, and udev applies it at the next start in any case. It runs as root
// with an environment of its own, the system's folders for PATH and nothing of the caller's.
bool runUdevadm(std::vector<std::string> command) {
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* const environment[] = {path, nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environment) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes text as the whole of path, through a new file beside it (mode 0644) renamed over it.
void replaceFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    {
        posix::UniqueFd fd(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd || ::fchmod(fd.get(), 0644) != 0)
            posix::throwErrno(errno, {"cannot write " + temporary});
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) posix::throwErrno(errno, {"cannot write " + temporary});
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd.get()) != 0) posix::throwErrno(errno, {"cannot write " + temporary});
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        posix::throwErrno(errno, {"cannot write " + path});
}

}  // namespace

std::string gpioGroupRule(const std::string& chipPath) {
    const std::size_t slash = chipPath.rfind('/');
    const std::string name = chipPath.substr(slash == std::string::npos ? 0 : slash + 1);
    const bool named = chipPath.starts_with("/devices/") && portlib::gpioChipNumber(name) >= 0 &&
                       chipPath.find("/../") == std::string::npos &&
                       chipPath.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyz"
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                           "0123456789/:._+-@") == std::string::npos;
    if (!named)
        throw std::invalid_argument("the device path " + chipPath +
                                    " holds characters that a udev rule would not read as a name");
    return "SUBSYSTEM==\"gpio\", KERNEL==\"" + name + "\", DEVPATH==\"" + chipPath +
           "\", GROUP=\"gpio\", MODE=\"0660\"";
}

std::string giveGpioChipToGroup(const std::string& chip, const GpioGroupPlaces& places) {
    if (::getuid() != 0 || ::geteuid() != 0)
        posix::throwErrno(EPERM, {.what = chip,
                                  .remedy = "run it as root: sudo parport gpio-group " + chip,
                                  .reason = "only root may give a GPIO chip to group gpio"});
    const std::string name = std::filesystem::path(chip).filename().string();
    if (portlib::gpioChipNumber(name) < 0 || (chip != name && chip != "/dev/" + name))
        posix::throwErrno(EINVAL, {.what = chip,
                                   .remedy = "name it as parport list does: gpiochipN",
                                   .reason = "that is not a GPIO chip's name"});
    // The chip's device in sysfs, below the device it belongs to (a USB adapter, the chipset's
    // pin controller): the rule names that chip's whole path, and no other chip of that device.
    std::error_code error, sysError;
    const std::filesystem::path device =
        std::filesystem::canonical(places.sys + "/bus/gpio/devices/" + name, error);
    const std::string sys = std::filesystem::canonical(places.sys, sysError).string();
    if (!error) error = sysError;
    if (error || !device.string().starts_with(sys + "/devices/"))
        posix::throwErrno(error ? error.value() : ENOENT,
                          {.what = chip,
                           .remedy = "see parport list for the chips there are",
                           .reason = "the kernel has no GPIO chip " + name});
    const std::string path = device.string().substr(sys.size());
    std::string rule;
    try {
        rule = gpioGroupRule(path);
    } catch (const std::invalid_argument& e) {
        posix::throwErrno(EINVAL, {.what = chip, .reason = e.what()});
    }
    // The line that earlier versions wrote for the chip's device gave every chip of it (each
    // bank of a pin controller): it goes, and this chip's own line takes its place.
    const std::string broad = "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip[0-9]*\", DEVPATH==\"" +
                              device.parent_path().string().substr(sys.size()) +
                              "/gpiochip[0-9]*\", GROUP=\"gpio\", MODE=\"0660\"";

    std::ostringstream existing;
    if (std::ifstream in(places.rules); in) existing << in.rdbuf();
    std::string text = existing.str();
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    const bool narrowed =
        text.starts_with(broad + "\n") || text.find("\n" + broad + "\n") != std::string::npos;
    if (narrowed) {
        std::string kept;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line != broad) kept += line + "\n";
        text = kept;
    }
    const bool added = ("\n" + text).find("\n" + rule + "\n") == std::string::npos;
    if (added || narrowed) {
        if (text.empty())
            text =
                "# Written by parport gpio-group: each line gives one GPIO chip to group gpio.\n"
                "# Removed with the package puerto-paralelo.\n";
        replaceFile(places.rules, added ? text + rule + "\n" : text);
    }
    std::string applied = "udev applies it at the next start";
    if (::access(places.udevRun.c_str(), F_OK) == 0)
        applied = runUdevadm({places.udevadm, "control", "--reload"}) &&
                          runUdevadm({places.udevadm, "trigger", "--action=change",
                                      "--subsystem-match=gpio"})
                      ? "applied now"
                      : "udev could not apply it now (" + places.udevadm +
                            " failed); it applies it at the next start";
    return name + " (" + path + ") " + (added ? "given" : "was already given") +
           " to group gpio by " + places.rules +
           (narrowed ? " (the earlier rule that gave every chip of its device is gone)" : "") +
           ", " + applied + "; its users join the group: sudo adduser USER gpio, then log in again";
}

}  // namespace parport
