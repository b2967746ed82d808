// SPDX-License-Identifier: MIT
#include "libinpout32/gpioport.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <optional>

#include "hexaddress.h"
#include "libinpout32/gpiochips.h"
#include "libinpout32/heldsignals.h"
#include "libinpout32/parportinfo.h"
#include "posix/error.h"
#include "posix/fd.h"

namespace portlib {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kStatusAddress = kProgramBase + 1;
constexpr const char* kListing = "parport list shows the GPIO chips and their lines";

}  // namespace

GpioRegister gpioRegisterAt(std::uint16_t address, bool hasStatus, const std::string& setting) {
    if (address == kProgramBase) return GpioRegister::Data;
    if (address == kStatusAddress && hasStatus) return GpioRegister::Status;
    const std::string served =
        hasStatus ? "I/O addresses 0x378 (its eight data lines) and 0x379 (its five input lines)"
                  : "I/O address 0x378 (its eight data lines) only";
    posix::throwErrno(
        EINVAL, {setting + " reaches " + served + ", not " + hexAddress(address),
                 address == kStatusAddress ? "for the status register, add five input lines to it: "
                                             ":S3,S4,S5,S6,S7"
                                           : ""});
}

// A chip that has some of the lines, opened for as long as the port lives.
struct GpioPort::Chip {
    std::string path;
    posix::UniqueFd handle;
    GpioChipInfo info;
    posix::UniqueFd lock;  // the node again, for the advisory lock among our users
    // The offsets of the lines of the data register and of the status register on this chip,
    // and the bit of the register each one is.
    std::vector<unsigned> data, status;
    std::vector<int> dataBits, statusBits;

    std::string describe() const { return info.name + " [" + info.label + "]"; }
    std::string describeLine(unsigned offset) const {
        const std::string& name = info.lineNames[offset];
        return (name.empty() ? "" : name + " (") + info.name + " line " + std::to_string(offset) +
               (name.empty() ? "" : ")");
    }
};

// Holds the lines of one register for one access: the advisory lock on the node of each chip
// that has some of them, in the order of the chips' numbers, then the lines requested on each;
// let go in the opposite order, also when the access fails.
class GpioPort::Access {
public:
    Access(GpioPort& port, GpioRegister reg) : port_(port), status_(reg == GpioRegister::Status) {
        const auto deadline = Clock::now() + port.options_.wait;
        std::optional<HeldSignals> signals;
        const std::string& waitingFor = port.waitingFor_;
        std::size_t count = 0;
        for (const auto& chip : port.chips_) {
            if (lines(*chip).empty()) continue;
            Holding& holding = held_[count++].emplace(*chip);
            holding.lock =
                DeviceLock::within(deadline, signals, waitingFor, chip->lock.get(), chip->path);
            if (!holding.lock)
                throwBusy("the GPIO chip " + chip->path +
                          " has been held by another program using its lines");
        }
        // The data lines are read and written as they are, the inputs are inputs.
        const GpioDirection direction = status_ ? GpioDirection::Input : GpioDirection::AsIs;
        for (std::size_t i = 0; i < count; ++i) {
            Holding& holding = *held_[i];
            // A holder that does not take the lock (another program, a driver of the kernel)
            // makes the request fail with EBUSY until it lets the lines go.
            if (!retryUntil(deadline, signals, waitingFor, [&] {
                    const int error =
                        holding.request.request(holding.chip.handle.get(), lines(holding.chip),
                                                direction, port.options_.consumer);
                    if (error && error != EBUSY)
                        posix::throwErrno(error, {"cannot request the lines of " + port.setting_ +
                                                  " on " + holding.chip.path});
                    return error == 0;
                }))
                throwBusy(holderOf(holding));
        }
        if (signals && signals->arrived()) throwInterrupted(waitingFor);
    }

    // The register's bits from the lines' levels.
    std::uint8_t levels() {
        unsigned bits = 0;
        forEachHeld([&](Holding& holding) {
            std::uint64_t values = 0;
            if (const int error = holding.request.values(values))
                posix::throwErrno(error, {"cannot read the lines of " + port_.setting_ + " on " +
                                          holding.chip.path});
            const auto& order = status_ ? holding.chip.statusBits : holding.chip.dataBits;
            for (std::size_t i = 0; i < order.size(); ++i)
                if ((values >> i) & 1) bits |= 1u << order[i];
        });
        return static_cast<std::uint8_t>(bits);
    }

    // The data lines take the bits of value, one change per chip.
    void set(std::uint8_t value) {
        forEachHeld([&](Holding& holding) {
            const Chip& chip = holding.chip;
            // Lines that are not outputs yet become outputs at the levels they have, so that the
            // byte changes in the one call below, not line by line as each turns around.
            const bool allOutputs = std::all_of(
                chip.data.begin(), chip.data.end(),
                [&](unsigned l) { return gpioLineState(chip.handle.get(), l, chip.path).output; });
            std::uint64_t levels = 0;
            int error = allOutputs ? 0 : holding.request.values(levels);
            if (!allOutputs && !error) error = holding.request.turnOutputs(levels);
            if (error)
                posix::throwErrno(error, {"cannot turn the data lines of " + port_.setting_ +
                                          " into outputs on " + chip.path});
            levels = 0;
            for (std::size_t i = 0; i < chip.data.size(); ++i)
                levels |= std::uint64_t{(value >> chip.dataBits[i]) & 1u} << i;
            if (const int failed = holding.request.setValues(levels))
                posix::throwErrno(failed, {"cannot set the data lines of " + port_.setting_ +
                                           " on " + chip.path});
        });
    }

private:
    struct Holding {
        explicit Holding(Chip& c) : chip(c) {}

        Chip& chip;
        // The lines go before the lock: members are destroyed in the opposite order.
        std::optional<DeviceLock> lock;
        GpioLineRequest request;
    };

    const std::vector<unsigned>& lines(const Chip& chip) const {
        return status_ ? chip.status : chip.data;
    }

    template <typename Body>
    void forEachHeld(Body body) {
        for (auto& holding : held_)
            if (holding) body(*holding);
    }

    // Who holds one of the lines now, as the kernel names it.
    std::string holderOf(Holding& holding) const {
        const auto& held = lines(holding.chip);
        for (unsigned line : held) {
            GpioLineState state;
            try {
                state = gpioLineState(holding.chip.handle.get(), line, holding.chip.path);
            } catch (const std::system_error&) {
                continue;
            }
            if (state.consumer.empty()) continue;
            return "the GPIO line " + holding.chip.describeLine(line) + " has been held by " +
                   (state.consumer != "?" ? state.consumer : std::string("an unnamed holder"));
        }
        return "the GPIO lines of " + port_.setting_ + " on " + holding.chip.path +
               " have been held by another program";
    }

    [[noreturn]] void throwBusy(const std::string& held) const {
        posix::throwErrno(EBUSY, {held + " for more than " + seconds(port_.options_.wait),
                                  "try again once it lets the lines go"});
    }

    GpioPort& port_;
    const bool status_;
    // One per chip with lines of the register: thirteen lines are on thirteen chips at most.
    std::array<std::optional<Holding>, 13> held_;
};

GpioPort::GpioPort(const GpioWiring& wiring, GpioOptions options)
    : setting_("INPOUT32_DEVICE=" + gpioSetting(wiring)),
      waitingFor_("the GPIO lines of " + setting_),
      options_(std::move(options)),
      hasStatus_(!wiring.status.empty()) {
    if (options_.consumer.empty()) options_.consumer = program_invocation_short_name;
    // The chip the value names, if it names one, has every line.
    Chip* const named = wiring.chip.empty() ? nullptr : &openChip(wiring.chip);
    for (std::size_t k = 0; k < wiring.data.size() + wiring.status.size(); ++k) {
        const bool status = k >= wiring.data.size();
        const GpioLine& line = status ? wiring.status[k - wiring.data.size()] : wiring.data[k];
        // Status lines are bits 3 to 7 of their register.
        const int bit = static_cast<int>(status ? k - wiring.data.size() + 3 : k);
        place(named ? *named : chipWithLine(line.text), line, bit, status);
    }
    std::erase_if(chips_,
                  [](const auto& chip) { return chip->data.empty() && chip->status.empty(); });
    checkDistinct();
    for (const auto& chip : chips_) {
        chip->lock.reset(::open(chip->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!chip->lock) refuse(errno, "cannot open " + chip->path);
    }
}

GpioPort::~GpioPort() = default;

void GpioPort::refuse(int error, const std::string& what) const {
    // what is the reason, as the chip's lookup or the open said it.
    posix::throwErrno(error, {.what = setting_, .remedy = kListing, .reason = what});
}

GpioPort::Chip& GpioPort::openChip(const std::string& text) {
    if (gpioChipNumber(text) < 0 && !text.starts_with('/')) {
        // A label: the chip that has it, among every chip.
        openEveryChip();
        for (const auto& chip : chips_)
            if (chip->info.label == text) {
                const Chip* found = chip.get();
                std::erase_if(chips_, [&](const auto& other) { return other.get() != found; });
                return *chips_.front();
            }
        refuse(refused_.empty() ? ENOENT : refusedError_,
               "no GPIO chip is labelled " + text +
                   (refused_.empty() ? "" : ", and " + refused_.front()));
    }
    try {
        chips_.push_back(openChipAt(text.starts_with('/') ? text : options_.devRoot + "/" + text));
    } catch (const std::system_error& e) {
        refuse(e.code().value(), e.what());
    }
    return *chips_.back();
}

std::unique_ptr<GpioPort::Chip> GpioPort::openChipAt(const std::string& path) {
    auto chip = std::make_unique<Chip>();
    chip->handle = openGpioChip(path);
    chip->info = describeGpioChip(chip->handle.get(), path);
    chip->path = path;
    return chip;
}

void GpioPort::openEveryChip() {
    if (!chips_.empty() || !refused_.empty()) return;
    const auto nodes = gpioChipNodes(options_.devRoot);
    if (nodes.empty())
        refuse(ENODEV, "the kernel lists no GPIO chip (" + options_.devRoot + "/gpiochipN)");
    for (const GpioChipNode& node : nodes) {
        try {
            chips_.push_back(openChipAt(node.path));
        } catch (const std::system_error& e) {
            if (refused_.empty()) refusedError_ = e.code().value();
            refused_.push_back(e.what());
        }
    }
}

GpioPort::Chip& GpioPort::chipWithLine(const std::string& name) {
    openEveryChip();
    for (auto& chip : chips_) {
        const auto& names = chip->info.lineNames;
        if (std::find(names.begin(), names.end(), name) != names.end()) return *chip;
    }
    refuse(refused_.empty() ? ENOENT : refusedError_,
           "no GPIO chip has a line named " + name +
               (refused_.empty() ? "" : ", and " + refused_.front()));
}

void GpioPort::place(Chip& chip, const GpioLine& line, int bit, bool status) {
    const auto& names = chip.info.lineNames;
    unsigned offset = 0;
    if (line.offset) {
        offset = *line.offset;
        if (offset >= names.size())
            refuse(EINVAL, "line " + line.text + " is past the end of " + chip.describe() +
                               ", which has " + std::to_string(names.size()) + " lines (0 to " +
                               std::to_string(names.size() - 1) + ")");
    } else {
        const auto found = std::find(names.begin(), names.end(), line.text);
        if (found == names.end())
            refuse(ENOENT, chip.describe() + " has no line named " + line.text);
        offset = static_cast<unsigned>(found - names.begin());
    }
    (status ? chip.status : chip.data).push_back(offset);
    (status ? chip.statusBits : chip.dataBits).push_back(bit);
}

void GpioPort::checkDistinct() const {
    for (const auto& chip : chips_) {
        std::map<unsigned, int> seen;
        for (const auto* lines : {&chip->data, &chip->status})
            for (unsigned line : *lines)
                if (++seen[line] == 2)
                    refuse(EINVAL, "two of its lines are " + chip->describeLine(line) +
                                       "; a line serves one bit");
    }
}

std::uint8_t GpioPort::read(std::uint16_t address) {
    const GpioRegister reg = gpioRegisterAt(address, hasStatus_, setting_);
    std::lock_guard lock(mutex_);
    Access access(*this, reg);
    return access.levels();
}

void GpioPort::write(std::uint16_t address, std::uint8_t value) {
    if (gpioRegisterAt(address, hasStatus_, setting_) == GpioRegister::Status) return;
    std::lock_guard lock(mutex_);
    Access access(*this, GpioRegister::Data);
    access.set(value);
}

}  // namespace portlib
