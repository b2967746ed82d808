// SPDX-License-Identifier: MIT
// What INPOUT32_DEVICE may hold: parsing every value, opening the simulated port that a
// "sim:PATH" value names, and the command line that an "ssh:TARGET" value would run (never run).
// Paths are confined to a scratch folder with a few files to meet there (a whole port, a short
// file, a folder, a pipe, links), so the fuzzer never touches a file elsewhere.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "libinpout32/device.h"
#include "libinpout32/link/sshtarget.h"
#include "libinpout32/sim/simport.h"

namespace {

using portlib::Device;
using portlib::SimPort;

[[noreturn]] void broken(const char* what, std::string_view text) {
    std::fprintf(stderr, "fuzz_device: %s for INPOUT32_DEVICE=%.*s\n", what,
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

std::string makeScratch() {
    char pattern[] = "/tmp/fuzz_device.XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    const std::string scratch = pattern;
    // "sim" alone means the per-user file, which must land here too.
    ::setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
    SimPort{scratch + "/space"};
    if (std::FILE* file = std::fopen((scratch + "/short").c_str(), "w")) {
        std::fputs("short", file);
        std::fclose(file);
    }
    ::mkdir((scratch + "/dir").c_str(), 0700);
    ::mkfifo((scratch + "/fifo").c_str(), 0600);
    ::symlink("space", (scratch + "/link").c_str());
    ::symlink("nowhere/space", (scratch + "/dangling").c_str());
    std::atexit([] {
        const std::string command = "rm -rf '" + std::string(std::getenv("XDG_RUNTIME_DIR")) + "'";
        if (std::system(command.c_str()) != 0) std::perror("fuzz_device: cleaning up");
    });
    return scratch;
}

// path inside the scratch folder: a leading '/' stays inside it, and ".." never climbs out.
std::string confined(const std::string& scratch, std::string_view path) {
    std::string result = scratch + "/";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        result += part == ".." ? std::string_view("up") : part;
        if (end < path.size()) result += '/';
        start = end + 1;
    }
    return result;
}

void openConfined(const std::string& path, std::uint8_t value, std::string_view text) {
    struct stat st {};
    const bool existed = ::lstat(path.c_str(), &st) == 0;
    bool opened = false;
    try {
        SimPort port(path);
        opened = true;
        // A port that opens is a whole one, and its register holds what was written.
        port.write(888, value);
        if (port.read(888) != value) broken("the register lost a write", text);
        if (::stat(path.c_str(), &st) != 0 || st.st_size != 65536)
            broken("an open port is not 65536 bytes", text);
    } catch (const std::system_error& e) {
        if (opened) broken("a whole port failed a call", text);
        if (std::strlen(e.what()) == 0) broken("a refusal gives no reason", text);
        if (!existed && ::lstat(path.c_str(), &st) == 0) broken("a refusal left a file", text);
    }
    if (!existed) ::unlink(path.c_str());
}

// An accepted gpio: value: eight data lines, none or five inputs, each a non-empty name or offset
// of one part of the value, a number only on a named chip, and the whole read back as written.
void checkGpio(const portlib::GpioWiring& wiring, std::string_view text) {
    if (!text.starts_with("gpio:")) broken("read as gpio", text);
    // gpio:pi alone names the Raspberry Pi's header: its lines by their offsets, on a chip found
    // later by its label.
    if (wiring.piHeader != (text == "gpio:pi")) broken("read as the Raspberry Pi's header", text);
    if (wiring.piHeader) {
        const auto offsets = [](const std::vector<portlib::GpioLine>& lines) {
            std::vector<unsigned> found;
            for (const portlib::GpioLine& line : lines) found.push_back(line.offset.value_or(~0u));
            return found;
        };
        if (!wiring.chip.empty() ||
            offsets(wiring.data) !=
                std::vector<unsigned>(portlib::kPiData.begin(), portlib::kPiData.end()) ||
            offsets(wiring.status) !=
                std::vector<unsigned>(portlib::kPiInputs.begin(), portlib::kPiInputs.end()))
            broken("not the Raspberry Pi's header as it is wired", text);
        if (portlib::gpioSetting(wiring) != text) broken("the value does not read back", text);
        return;
    }
    if (wiring.data.size() != 8 || (!wiring.status.empty() && wiring.status.size() != 5))
        broken("not eight data lines and none or five inputs", text);
    std::vector<portlib::GpioLine> lines = wiring.data;
    lines.insert(lines.end(), wiring.status.begin(), wiring.status.end());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const portlib::GpioLine& line = lines[i];
        if (line.text.empty() || line.text.find_first_of(":,") != std::string::npos)
            broken("a line that is not one item of the list", text);
        const bool digits = line.text.find_first_not_of("0123456789") == std::string::npos;
        if (line.offset.has_value() != (digits && !wiring.chip.empty()) ||
            (line.offset && *line.offset > 65535))
            broken("a number read as a name, or a name as a number", text);
        for (std::size_t j = 0; j < i; ++j)
            if (lines[j].offset ? lines[j].offset == line.offset : lines[j].text == line.text)
                broken("a line given twice", text);
    }
    if (portlib::gpioSetting(wiring) != text) broken("the value does not read back", text);
}

// Whether every character of text is one of allowed, and the first is not '-'.
bool only(std::string_view text, std::string_view allowed) {
    if (text.starts_with('-')) return false;
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            allowed.find(c) == std::string_view::npos)
            return false;
    return true;
}

// An accepted ssh: target gives ssh nothing it could read as an option and the remote shell
// nothing but plain words; a refused one says why, naming the value.
void checkSshTarget(std::string_view target, std::string_view text) {
    portlib::SshTarget parsed;
    try {
        parsed = portlib::parseSshTarget(target);
    } catch (const std::invalid_argument& e) {
        if (!std::string_view(e.what()).starts_with("INPOUT32_DEVICE=" + std::string(text) + ": "))
            broken("an ssh: refusal does not name the value", text);
        return;
    }
    if (parsed.host.empty() || !only(parsed.user, "._-") || !only(parsed.host, "._-:%") ||
        !only(parsed.remote, "._/:,+@%-"))
        broken("an ssh: target with a character ssh or a shell could take otherwise", text);
    const auto arguments = portlib::sshArguments(parsed, nullptr);
    const auto dashes = std::find(arguments.begin(), arguments.end(), "--");
    if (dashes == arguments.end() || dashes + 1 == arguments.end() || dashes[1] != parsed.host ||
        arguments.back() != (parsed.remote.empty() ? "serve" : parsed.remote))
        broken("the host does not follow --, or the command does not end in the device", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string scratch = makeScratch();
    // As the environment gives it: text up to the first NUL.
    const auto* chars = reinterpret_cast<const char*>(data);
    const std::string text(chars, ::strnlen(chars, size));
    // The accepted forms, spelled out again: a bare name, "sim:" or "ppdev:" and a path, or
    // "direct:" and a base address from 1 to 0xfffd in decimal or after 0x in hex.
    const auto withPath = [&](std::string_view prefix) {
        return text.size() > prefix.size() && text.starts_with(prefix);
    };
    const auto directBase = [&]() -> long {
        if (!withPath("direct:")) return -1;
        std::string digits = text.substr(7);
        int radix = 10;
        if (digits.size() > 2 && (digits.starts_with("0x") || digits.starts_with("0X"))) {
            digits.erase(0, 2);
            radix = 16;
        }
        const char* allowed = radix == 16 ? "0123456789abcdefABCDEF" : "0123456789";
        if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) return -1;
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        if (digits.size() > 5) return -1;
        const long value = std::strtol(digits.c_str(), nullptr, radix);
        return value >= 1 && value <= 0xFFFD ? value : -1;
    };
    const long base = directBase();
    const bool accepted = text.empty() || text == "auto" || text == "sim" || text == "ppdev" ||
                          text == "direct" || withPath("sim:") || withPath("ppdev:") ||
                          withPath("ssh:") || base > 0;
    // "gpio:" values have a grammar of their own (gpiowiring.h): either form is read back whole.
    const bool gpio = text.starts_with("gpio:");

    Device device;
    try {
        device = portlib::parseDevice(text.c_str());
    } catch (const std::invalid_argument& e) {
        if (accepted) broken("an accepted form was refused", text);
        if (!std::string_view(e.what()).starts_with("INPOUT32_DEVICE=" + text))
            broken("a refusal does not name the value", text);
        return 0;
    }
    if (!accepted && !gpio) broken("an unknown form was accepted", text);
    const auto spelled = [&](const char* bare, const char* prefix) {
        return device.path.empty() ? text == bare : text == prefix + device.path;
    };
    switch (device.kind) {
        case Device::Kind::Auto:
            if (!text.empty() && text != "auto") broken("read as auto", text);
            return 0;
        case Device::Kind::Direct:
            if (!device.path.empty() || (device.base ? *device.base != base : text != "direct"))
                broken("read as direct", text);
            return 0;
        case Device::Kind::Ssh:
            if (text != "ssh:" + device.path) broken("the target is not the text after ssh:", text);
            checkSshTarget(device.path, text);
            return 0;
        case Device::Kind::Ppdev:
            // Device nodes are not for a fuzzer to open.
            if (!spelled("ppdev", "ppdev:")) broken("the path is not the text after ppdev:", text);
            return 0;
        case Device::Kind::Gpio:
            checkGpio(device.gpio, text);
            return 0;
        case Device::Kind::Sim:
            if (!spelled("sim", "sim:")) broken("the path is not the text after sim:", text);
            break;
    }
    const std::string path =
        device.path.empty() ? portlib::defaultSimPort()->path() : confined(scratch, device.path);
    openConfined(path, size > 0 ? data[size - 1] : 0, text);
    return 0;
}
