// The choice of backend, as INPOUT32_DEVICE spells it.
#pragma once

#include <string>
#include <string_view>

namespace inpout32 {

struct Device {
    enum class Kind { Auto, Sim, Ppdev, Direct };
    Kind kind = Kind::Auto;
    // Sim: the file, empty for the per-user default file. Ppdev: the device node, empty to find
    // the port by its address.
    std::string path;
};

// Parses INPOUT32_DEVICE: null, "", "auto", "sim", "sim:PATH", "ppdev", "ppdev:PATH" or "direct".
// Throws std::invalid_argument naming the value and the accepted forms.
Device parseDevice(const char* value);

}  // namespace inpout32
