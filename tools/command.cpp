#include "command.h"

#include <charconv>
#include <string>

namespace parport {

std::optional<unsigned> parseNumber(std::string_view text, unsigned limit) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // from_chars takes no sign or space, but a hex text after 0x may not carry a second prefix.
    if (text.empty() || text.find_first_of("xX") != std::string_view::npos) return std::nullopt;
    unsigned value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || stop != text.data() + text.size() || value > limit)
        return std::nullopt;
    return value;
}

namespace {

std::uint16_t address(std::string_view text) {
    const auto value = parseNumber(text, 0xFFFF);
    if (!value)
        throw UsageError("bad address '" + std::string(text) +
                         "': give 0 to 65535, in decimal or in hex after 0x");
    return static_cast<std::uint16_t>(*value);
}

}  // namespace

Command parseCommand(const std::vector<std::string_view>& words) {
    if (words.empty()) throw UsageError("no command given");
    const std::string_view action = words[0];
    if (action == "-h" || action == "--help" || action == "help") {
        if (words.size() != 1) throw UsageError("help takes nothing after it");
        return {};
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
        const auto value = parseNumber(words[2], 0xFF);
        if (!value)
            throw UsageError("bad value '" + std::string(words[2]) +
                             "': give 0 to 255, in decimal or in hex after 0x");
        command.value = static_cast<std::uint8_t>(*value);
    }
    return command;
}

const char* usage() {
    return "usage: parport read ADDRESS\n"
           "       parport write ADDRESS VALUE\n"
           "       parport watch ADDRESS\n"
           "Reads the I/O register at ADDRESS, writes VALUE (0 to 255) to it, or watches it and\n"
           "prints each change with the time until interrupted. Numbers are decimal, or hex after\n"
           "0x: parport write 0x378 255 drives every data line of the first parallel port.\n"
           "INPOUT32_DEVICE chooses the port: auto (the default: ppdev, then direct I/O), ppdev,\n"
           "ppdev:/dev/parportN, direct, sim (the simulated port) or sim:PATH.\n";
}

}  // namespace parport
