// SPDX-License-Identifier: MIT
// Eight GPIO lines in the place of a parallel port's data lines, and five more read as its status
// inputs, as INPOUT32_DEVICE=gpio:... names them, through the kernel's GPIO character device.
//
// The kernel lets one holder request a line at a time and refuses the others (EBUSY), and a
// released line may turn back into an input. So the lines are requested once, by a holder of our
// own (gpioholder.h) that keeps them for as long as one of our programs uses them or they are
// lit, and hands each program its request: several programs share the lines, and each read or
// write is one call to the kernel. Lines held by another program are waited for, for a bounded
// time; another user's holder is refused at once.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libinpout32/backend.h"
#include "libinpout32/gpio/gpiochips.h"
#include "libinpout32/gpio/gpioholder.h"
#include "libinpout32/gpio/gpioresolve.h"
#include "libinpout32/gpio/gpiowiring.h"

namespace portlib {

// The registers that GPIO lines serve: the data lines at 0x378, the input lines at 0x379.
enum class GpioRegister { Data, Status };

// The register at address for a value that gives input lines (hasStatus) or not; setting names
// the value in messages. Throws std::system_error (EINVAL) for any other address, saying which
// addresses the lines serve.
GpioRegister gpioRegisterAt(std::uint16_t address, bool hasStatus, const std::string& setting);

struct GpioOptions {
    // How long an access waits for lines that another program holds.
    std::chrono::milliseconds wait{3000};
    std::string devRoot = "/dev";
    // The program's name in the holder's name that the kernel shows, "PROGRAM [uid N]" (cut to
    // 15 characters); by default the program's own.
    std::string consumer;
};

class GpioPort final : public Backend {
public:
    // Finds and opens the chips and lines of wiring. Throws std::system_error, one line that names
    // the setting, what is wrong and how to list the chips and lines: ENOENT for an unknown chip
    // or line, EINVAL for a line past its chip's end or two names of one line, EACCES (with the
    // group to join) for a chip the user may not open, ENODEV when there is no chip at all.
    explicit GpioPort(const GpioWiring& wiring, GpioOptions options = {});
    ~GpioPort() override;

    // 0x378: the data lines' levels, read without turning any line around; 0x379, when the
    // setting gives input lines: their levels as status bits 3 to 7 (bits 0 to 2 clear), the
    // lines requested as inputs. Throws as gpioRegisterAt, EBUSY when the lines have been held
    // by another program for longer than the wait (naming it), EINTR when an ending signal
    // arrives during that wait, or the failed call's errno.
    std::uint8_t read(std::uint16_t address) override;

    // 0x378: the eight data lines take the bits of value in one change of the chip's lines (one
    // change per chip when they are spread over several). The first write turns them into
    // outputs at the levels they have, then changes them. A write to 0x379 changes nothing, as
    // at a port's read-only status register. Throws as read.
    void write(std::uint16_t address, std::uint8_t value) override;
    // The lines' holder zeroes them for a program that vanishes.
    Keeping keeping() const override { return {Keeping::Way::Own}; }

private:
    struct Chip;
    struct Part;
    struct Held;

    [[noreturn]] void refuse(int error, const std::string& what) const;
    // The chip at path, opened and described; throws as the open or the description does.
    static std::unique_ptr<Chip> openChipAt(const std::string& path);
    void openEveryChip();
    // The lines of reg, held through their holder from the first access on; throws as read.
    Held& hold(GpioRegister reg);
    // The lines of held, requested for a holder about to start; throws as read.
    std::vector<GpioHeldLines> request(Held& held, bool status);
    // One of part's lines that somebody holds, named as messages name it; nothing when none.
    std::optional<GpioLineState> heldLine(const Part& part) const;
    // Throws EBUSY at once when another user's holder has one of part's lines.
    void refuseOtherUsers(const Part& part) const;
    // Who holds one of part's lines now, as the kernel names it.
    std::string holderOf(const Part& part) const;
    [[noreturn]] void throwBusy(const std::string& held) const;

    std::string setting_;     // "INPOUT32_DEVICE=gpio:..."
    std::string waitingFor_;  // what a wait for the lines names: "the GPIO lines of " setting_
    GpioOptions options_;
    bool hasStatus_ = false;
    std::vector<std::unique_ptr<Chip>> chips_;   // in the order of their numbers
    std::vector<GpioUnopenedChip> unopened_;     // chips that could not be opened in a search
    std::array<GpioHolderNames, 2> names_;       // of the data lines' holder, the inputs'
    std::array<std::unique_ptr<Held>, 2> held_;  // the data lines, the input lines
    std::mutex mutex_;                           // one access at a time among our own threads
};

}  // namespace portlib
