// SPDX-License-Identifier: MIT
// A fake /proc with the kernel's parallel port folder, filled by the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "support/tempdir.h"

namespace testing_support {

class ProcTree {
public:
    ProcTree() { std::filesystem::create_directories(folder()); }
    // parportN with its base-addr, modes and devices/active files as the kernel writes them.
    void addPort(int number, const std::string& baseAddr, const std::string& modes = "PCSPP\n",
                 const std::string& active = "none\n") {
        const auto port = folder() / ("parport" + std::to_string(number));
        std::filesystem::create_directories(port / "devices");
        std::ofstream(port / "base-addr") << baseAddr;
        std::ofstream(port / "modes") << modes;
        std::ofstream(port / "devices" / "active") << active;
    }
    std::filesystem::path folder() const { return dir_.path() / "sys/dev/parport"; }
    std::string root() const { return dir_.path().string(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_;
};

}  // namespace testing_support
