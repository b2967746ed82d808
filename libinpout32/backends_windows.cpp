// SPDX-License-Identifier: MIT
// The Windows backends, as INPOUT32_DEVICE chooses them: the simulated port, and a port on another
// machine through ssh (ppdev, direct and gpio are refused). The real port on Windows needs a
// kernel driver, which this library does not have; a port driver's own inpout32.dll, put beside
// the programs, takes this one's place.
#include <stdexcept>
#include <vector>

#include "libinpout32/backend.h"
#include "libinpout32/device.h"
#include "libinpout32/sim/simport.h"
#include "libinpout32/link/sshtarget.h"
#include "win32/error.h"

namespace portlib {

namespace {

// A setting in UTF-8, read through Windows' own (UTF-16) environment; false when unset.
bool setting(const wchar_t* name, std::string& value) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return false;
    std::vector<wchar_t> text(size);
    const DWORD length = ::GetEnvironmentVariableW(name, text.data(), size);
    value = win32::narrow(std::wstring(text.data(), length));
    return true;
}

}  // namespace

std::unique_ptr<Backend> openBackend() {
    std::string value;
    const bool set = setting(L"INPOUT32_DEVICE", value);
    const Device device = parseDevice(set ? value.c_str() : nullptr);
    switch (device.kind) {
        case Device::Kind::Sim:
            return std::make_unique<SimPort>(device.path.empty() ? defaultSimPath() : device.path);
        case Device::Kind::Ppdev:
        case Device::Kind::Direct:
        case Device::Kind::Gpio:
            throw std::invalid_argument("INPOUT32_DEVICE=" + value +
                                        " is for Linux; on Windows use sim (the simulated port) "
                                        "or sim:PATH (the simulated port in file PATH)");
        case Device::Kind::Ssh: {
            std::string command;
            return openSshPort(
                device.path, setting(L"INPOUT32_SSH_COMMAND", command) ? command.c_str() : nullptr);
        }
        case Device::Kind::Auto:
            break;
    }
    throw std::runtime_error(
        "this inpout32.dll has no driver for the real port, which needs a kernel driver on "
        "Windows: put the inpout32.dll of a parallel port driver beside the programs in its "
        "place, or use the simulated port that this one has, with INPOUT32_DEVICE=sim");
}

}  // namespace portlib
