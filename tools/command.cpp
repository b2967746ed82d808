// SPDX-License-Identifier: MIT
#include "tools/command.h"

#include <algorithm>
#include <string>

#include "libinpout32/device.h"
#include "libinpout32/deviceforms.h"

namespace parport {

namespace {

std::uint16_t address(std::string_view text) {
    const auto value = portlib::parseNumber(text, 0xFFFF);
    if (!value)
        throw UsageError("bad address '" + std::string(text) +
                         "': give 0 to 65535, in decimal or in hex after 0x");
    return static_cast<std::uint16_t>(*value);
}

// text in lines of at most width columns, broken at spaces, each line ended.
std::string wrapped(std::string_view text, std::size_t width) {
    std::string out, line;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line.append(line.empty() ? "" : " ").append(word);
        start = end + 1;
    }
    return out + line + "\n";
}

}  // namespace

Command parseCommand(const std::vector<std::string_view>& words) {
    if (words.empty()) throw UsageError("no command given");
    const std::string_view action = words[0];
    if (action == "-h" || action == "--help" || action == "help") {
        if (words.size() != 1) throw UsageError("help takes nothing after it");
        return {};
    }
    if (action == "-v" || action == "--version") {
        if (words.size() != 1) throw UsageError("--version takes nothing after it");
        Command command;
        command.action = Command::Action::Version;
        return command;
    }
    if (action == "list") {
        if (words.size() > 2 || (words.size() == 2 && words[1] != "--json"))
            throw UsageError("list takes nothing, or --json");
        Command command;
        command.action = Command::Action::List;
        command.json = words.size() == 2;
        return command;
    }
    if (action == "serve") {
        if (words.size() > 2) throw UsageError("serve takes one device at most");
        Command command;
        command.action = Command::Action::Serve;
        if (words.size() == 2) command.device = std::string(words[1]);
        return command;
    }
    if (action == "gpio-group") {
        if (words.size() != 2) throw UsageError("gpio-group takes one GPIO chip");
        Command command;
        command.action = Command::Action::GpioGroup;
        command.device = std::string(words[1]);
        return command;
    }
    if (action == "web") {
        Command command;
        command.action = Command::Action::Web;
        for (std::size_t i = 1; i < words.size(); ++i) command.options.emplace_back(words[i]);
        return command;
    }
    const std::size_t wanted = action == "write" ? 3 : 2;
    if (action != "read" && action != "write" && action != "watch")
        throw UsageError("unknown command '" + std::string(action) + "'");
    if (words.size() != wanted)
        throw UsageError(std::string(action) +
                         (wanted == 3 ? " takes an address and a value" : " takes one address"));
    Command command;
    command.action = action == "read"    ? Command::Action::Read
                     : action == "write" ? Command::Action::Write
                                         : Command::Action::Watch;
    command.address = address(words[1]);
    if (command.action == Command::Action::Write) {
        const auto value = portlib::parseNumber(words[2], 0xFF);
        if (!value)
            throw UsageError("bad value '" + std::string(words[2]) +
                             "': give 0 to 255, in decimal or in hex after 0x");
        command.value = static_cast<std::uint8_t>(*value);
    }
    return command;
}

const char* usage() {
    static const std::string text =
        "usage: parport read ADDRESS\n"
        "       parport write ADDRESS VALUE\n"
        "       parport watch ADDRESS\n"
        "       parport list [--json]\n"
        "       parport serve [DEVICE]\n"
        "       parport gpio-group CHIP\n"
        "       parport web [--listen ADDR:PORT] [--lang es|en] [--cert FILE --key FILE]\n"
        "       parport --help | --version\n"
        "Reads the I/O register at ADDRESS, writes VALUE (0 to 255) to it, or watches it and\n"
        "prints each change with the time until interrupted. Numbers are decimal, or hex after\n"
        "0x: parport write 0x378 255 drives every data line of the first parallel port.\n"
        "list shows the parallel ports the kernel knows: base addresses, device, whether you\n"
        "may open it, modes, who holds it, and which one auto uses; then the GPIO chips: "
        "label,\n"
        "lines, whether you may open it, and a value that chooses eight lines; --json for\n"
        "scripts.\n"
        "serve serves the port DEVICE (by default INPOUT32_DEVICE's) on standard input and\n"
        "output to the port library of another machine, which starts it through ssh with\n"
        "INPOUT32_DEVICE=ssh:THIS_HOST[:DEVICE].\n"
        "gpio-group (root only) gives the GPIO chip CHIP (gpiochipN), and no other, to group\n"
        "gpio with a udev rule in /etc/udev/rules.d that matches that chip's device path\n"
        "exactly (no other chip of its device), which the package removes with itself.\n"
        "web serves botones, datos and efecto as pages for a browser, on 127.0.0.1 unless\n"
        "--listen says otherwise (port 0: any free one), and prints the address to open with\n"
        "its access token; parport web --help tells its options.\n" +
        wrapped("INPOUT32_DEVICE chooses the port: " + portlib::deviceFormsHelped() + ".", 86);
    return text.c_str();
}

}  // namespace parport
