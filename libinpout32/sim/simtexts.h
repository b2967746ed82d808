// SPDX-License-Identifier: MIT
// What the simulated port's failures say, the same words on every platform: simport.cpp (POSIX)
// and simport_windows.cpp (Windows) throw them with their own system's reason, as
// "WHAT: REASON; REMEDY".
#pragma once

#include <cstdint>
#include <string>

namespace portlib::simtext {

inline std::string port(const std::string& path) { return "the simulated port " + path; }

// The file cannot be used at all: another one will do.
inline constexpr const char* kChooseAnother =
    "choose a file in a folder you can write with INPOUT32_DEVICE=sim:PATH, or use "
    "INPOUT32_DEVICE=sim for your own default file";
inline std::string cannotCreate(const std::string& path) { return "cannot create " + port(path); }
inline std::string cannotOpen(const std::string& path) {
    return "cannot open " + port(path) + " for reading and writing";
}
inline std::string notARegularFile(const std::string& path) {
    return port(path) + " is not a regular file";
}
inline constexpr const char* kIsALink = "it is a symbolic link, and a link is never followed";
inline constexpr const char* kNameTheFile =
    "name the file itself with INPOUT32_DEVICE=sim:PATH, or use INPOUT32_DEVICE=sim for your own "
    "default file";

// The file found is not an I/O space.
inline constexpr const char* kRemoveOrChoose =
    "remove it to start with a fresh one, or choose another file";
inline std::string wrongSize(const std::string& path, std::int64_t size) {
    return port(path) + " holds " + std::to_string(size) + " bytes, not 65536";
}

// Another program has taken the port away from under an open one.
inline constexpr const char* kStartAgain = "start the program again for a fresh one";
inline constexpr const char* kRemoveAndStartAgain =
    "remove it and start the program again for a fresh one";
inline std::string removed(const std::string& path) {
    return port(path) + " has been removed by another program";
}
inline std::string resized(const std::string& path, std::int64_t size) {
    return port(path) + " now holds " + std::to_string(size) +
           " bytes, not 65536: another program has cut it short or grown it";
}
inline std::string cutShort(const std::string& path) { return port(path) + " has been cut short"; }

inline std::string cannotExamine(const std::string& path) { return "cannot examine " + port(path); }
inline std::string cannotRead(const std::string& path) { return "cannot read " + port(path); }
inline std::string cannotWrite(const std::string& path) { return "cannot write " + port(path); }
inline std::string cannotCreateFolder(const std::string& folder) {
    return "cannot create the folder " + folder + " for the simulated port";
}

}  // namespace portlib::simtext
