#include "device.h"

#include <stdexcept>

namespace inpout32 {

Device parseDevice(const char* value) {
    const std::string_view text = value ? value : "";
    if (text.empty() || text == "auto") return {Device::Kind::Auto, {}};
    if (text == "sim") return {Device::Kind::Sim, {}};
    constexpr std::string_view simPrefix = "sim:";
    if (text.starts_with(simPrefix)) {
        std::string path(text.substr(simPrefix.size()));
        if (path.empty())
            throw std::invalid_argument("INPOUT32_DEVICE=sim: names no file; write sim:PATH");
        return {Device::Kind::Sim, std::move(path)};
    }
    throw std::invalid_argument("INPOUT32_DEVICE=" + std::string(text) +
                                " is not understood; use auto (the real port), sim (the "
                                "simulated port) or sim:PATH (the simulated port in file PATH)");
}

}  // namespace inpout32
