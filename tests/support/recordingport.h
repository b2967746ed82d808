// SPDX-License-Identifier: MIT
// A port for window tests: it stands in for the port library (installed with InstalledDriver,
// support/windowtest.h), records every call in order and keeps a 65536-byte I/O space, so that
// "someone else" can change a register between ticks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "port/inpout.h"

namespace testing_support {

struct PortCall {
    enum class Kind { Inp, Out };
    Kind kind;
    std::int16_t port;
    std::int16_t value;  // written, or read
    friend bool operator==(const PortCall&, const PortCall&) = default;
};

inline PortCall inp(std::int16_t port, std::int16_t value) {
    return {PortCall::Kind::Inp, port, value};
}
inline PortCall out(std::int16_t port, std::int16_t value) {
    return {PortCall::Kind::Out, port, value};
}

class RecordingPort final : public inpout::PortDriver {
public:
    RecordingPort() = default;
    RecordingPort(const RecordingPort&) = delete;
    RecordingPort& operator=(const RecordingPort&) = delete;

    std::int16_t inp(std::int16_t port) override {
        failIfAsked();
        const std::int16_t value = space_[static_cast<std::uint16_t>(port)];
        calls.push_back(testing_support::inp(port, value));
        return value;
    }
    void out(std::int16_t port, std::int16_t value) override {
        failIfAsked();
        calls.push_back(testing_support::out(port, value));
        space_[static_cast<std::uint16_t>(port)] = static_cast<std::uint8_t>(value & 0xFF);
    }

    // The register as another program would change it, without a recorded call.
    void poke(std::uint16_t address, std::uint8_t value) { space_[address] = value; }
    std::uint8_t peek(std::uint16_t address) const { return space_[address]; }

    // The values written with Out32, in order.
    std::vector<std::int16_t> writes() const {
        std::vector<std::int16_t> values;
        for (const auto& call : calls)
            if (call.kind == PortCall::Kind::Out) values.push_back(call.value);
        return values;
    }

    // From the next call on, every call fails as an unreachable port does.
    void failFromNow() { failing_ = true; }

    std::vector<PortCall> calls;
    // Run at the start of every call, before it is recorded; it may throw as the library's
    // failures do.
    std::function<void()> during;

private:
    void failIfAsked() const {
        if (during) during();
        if (failing_) throw inpout::PortError("the test port has gone away");
    }
    std::array<std::uint8_t, 65536> space_{};
    bool failing_ = false;
};

}  // namespace testing_support
