#include "device.h"

#include <stdexcept>

namespace inpout32 {

namespace {

// The text after "prefix:" when text starts with it; throws when that text is empty.
bool takePath(std::string_view text, std::string_view prefix, std::string_view what,
              std::string& path) {
    if (!text.starts_with(prefix) || text.size() <= prefix.size() || text[prefix.size()] != ':')
        return false;
    path = std::string(text.substr(prefix.size() + 1));
    if (path.empty())
        throw std::invalid_argument("INPOUT32_DEVICE=" + std::string(prefix) + ": names no " +
                                    std::string(what) + "; write " + std::string(prefix) + ":PATH");
    return true;
}

}  // namespace

Device parseDevice(const char* value) {
    const std::string_view text = value ? value : "";
    if (text.empty() || text == "auto") return {Device::Kind::Auto, {}};
    if (text == "sim") return {Device::Kind::Sim, {}};
    if (text == "ppdev") return {Device::Kind::Ppdev, {}};
    if (text == "direct") return {Device::Kind::Direct, {}};
    std::string path;
    if (takePath(text, "sim", "file", path)) return {Device::Kind::Sim, std::move(path)};
    if (takePath(text, "ppdev", "device", path)) return {Device::Kind::Ppdev, std::move(path)};
    throw std::invalid_argument(
        "INPOUT32_DEVICE=" + std::string(text) +
        " is not understood; use auto (the real port: ppdev, then direct I/O), ppdev or "
        "ppdev:/dev/parportN (the kernel's parallel port driver), direct (direct I/O, needs "
        "CAP_SYS_RAWIO), sim (the simulated port) or sim:PATH (the simulated port in file PATH)");
}

}  // namespace inpout32
