// SPDX-License-Identifier: MIT
#include "libinpout32/device.h"

#include <charconv>
#include <stdexcept>

#include "libinpout32/deviceforms.h"

namespace portlib {

namespace {

// Whether text is "prefix:PATH"; if so, PATH is stored in path. Throws std::invalid_argument
// when PATH is empty, naming what is missing and how the value is written.
bool takePath(std::string_view text, std::string_view prefix, std::string_view what,
              std::string& path) {
    if (!text.starts_with(prefix) || text.size() <= prefix.size() || text[prefix.size()] != ':')
        return false;
    path = std::string(text.substr(prefix.size() + 1));
    if (path.empty())
        throw std::invalid_argument("INPOUT32_DEVICE=" + std::string(prefix) + ": names no " +
                                    std::string(what) + "; write " +
                                    std::string(namingForm(prefix)));
    return true;
}

// "direct:BASE": the base of a port whose three registers fit below 0x10000.
std::optional<Device> takeDirectBase(std::string_view text) {
    constexpr std::string_view prefix = "direct:";
    if (!text.starts_with(prefix)) return std::nullopt;
    const auto base = parseNumber(text.substr(prefix.size()), 0xFFFD);
    if (!base || *base == 0)
        throw std::invalid_argument(
            "INPOUT32_DEVICE=" + std::string(text) + " names no I/O address; write " +
            std::string(namingForm("direct")) +
            " with the base address of a parallel port (parport list shows them)");
    return Device{Device::Kind::Direct, {}, static_cast<std::uint16_t>(*base)};
}

}  // namespace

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

Device parseDevice(const char* value) {
    const std::string_view text = value ? value : "";
    if (text.empty() || text == "auto") return {Device::Kind::Auto, {}, {}};
    if (text == "sim") return {Device::Kind::Sim, {}, {}};
    if (text == "ppdev") return {Device::Kind::Ppdev, {}, {}};
    if (text == "direct") return {Device::Kind::Direct, {}, {}};
    std::string path;
    if (takePath(text, "sim", "file", path)) return {Device::Kind::Sim, std::move(path), {}};
    if (takePath(text, "ppdev", "device", path)) return {Device::Kind::Ppdev, std::move(path), {}};
    if (takePath(text, "ssh", "host", path)) return {Device::Kind::Ssh, std::move(path), {}};
    if (auto direct = takeDirectBase(text)) return *direct;
    if (text.starts_with("gpio:")) return {Device::Kind::Gpio, {}, {}, parseGpioWiring(text)};
    throw std::invalid_argument("INPOUT32_DEVICE=" + std::string(text) +
                                " is not understood; use " + deviceFormsMeant());
}

}  // namespace portlib
