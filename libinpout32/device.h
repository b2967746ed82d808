// The choice of backend, as INPOUT32_DEVICE spells it.
#pragma once

#include <string>
#include <string_view>

namespace inpout32 {

struct Device {
    enum class Kind { Auto, Sim };
    Kind kind = Kind::Auto;
    std::string path;  // Sim: the file; empty means the per-user default file
};

// Parses INPOUT32_DEVICE: null, "", "auto", "sim" or "sim:PATH".
// Throws std::invalid_argument naming the value and the accepted forms.
Device parseDevice(const char* value);

}  // namespace inpout32
