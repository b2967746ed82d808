// SPDX-License-Identifier: MIT
#include "libinpout32/gpio/gpioport.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>

#include "hexaddress.h"
#include "libinpout32/boundedwait.h"
#include "libinpout32/gpio/gpiochips.h"
#include "libinpout32/keeper/keeperlink.h"
#include "libinpout32/notice.h"
#include "libinpout32/outsidetext.h"
#include "libinpout32/parallel/parportinfo.h"
#include "posix/error.h"
#include "posix/fd.h"
#include "posix/group.h"

namespace portlib {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kListing = "parport list shows the GPIO chips and their lines";

}  // namespace

GpioRegister gpioRegisterAt(std::uint16_t address, bool hasStatus, const std::string& setting) {
    if (address == kGpioDataAddress) return GpioRegister::Data;
    if (address == kGpioStatusAddress && hasStatus) return GpioRegister::Status;
    const std::string data = hexAddress(kGpioDataAddress) + " (its eight data lines)";
    const std::string served = hasStatus
                                   ? "I/O addresses " + data + " and " +
                                         hexAddress(kGpioStatusAddress) + " (its five input lines)"
                                   : "I/O address " + data + " only";
    posix::throwErrno(EINVAL, {setting + " reaches " + served + ", not " + hexAddress(address),
                               address == kGpioStatusAddress
                                   ? "for the status register, add five input lines to it: "
                                     ":S3,S4,S5,S6,S7"
                                   : ""});
}

// A chip that has some of the lines, opened for as long as the port lives.
struct GpioPort::Chip {
    std::string path;
    posix::UniqueFd handle;
    GpioChipInfo info;
    // The offsets of the lines of the data register and of the status register on this chip,
    // and the bit of the register each one is.
    std::vector<unsigned> data, status;
    std::vector<int> dataBits, statusBits;

    std::string describe() const { return gpioChipText(info); }
    std::string describeLine(unsigned offset) const { return gpioLineText(info, offset); }
};

// The lines of one register as this program holds them: through the holder's requests, one per
// chip that has some of them, each over the chip's lines in the order of their offsets.
struct GpioPort::Part {
    Chip* chip = nullptr;
    std::vector<unsigned> offsets;  // ascending
    std::vector<int> bits;          // the register's bit of each
    GpioLineRequest request;
};

struct GpioPort::Held {
    std::vector<Part> parts;
    std::unique_ptr<GpioHolderLink> link;
    bool outputs = false;  // the data lines are known to be outputs
};

namespace {

// The user that a consumer name "PROGRAM [uid N]", as our holders name themselves, claims;
// nothing for another name. Any requester may choose that name: it is a claim, never proof.
std::optional<uid_t> holderUser(const std::string& consumer) {
    const std::size_t open = consumer.rfind(" [uid ");
    if (open == std::string::npos || !consumer.ends_with(']')) return std::nullopt;
    unsigned long uid = 0;
    const char* first = consumer.data() + open + 6;
    const char* last = consumer.data() + consumer.size() - 1;
    const auto [stop, error] = std::from_chars(first, last, uid);
    if (error != std::errc() || stop != last) return std::nullopt;
    return static_cast<uid_t>(uid);
}

// FNV-1a: a short, stable name for a set of lines.
std::string hashed(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

}  // namespace

GpioPort::GpioPort(const GpioWiring& wiring, GpioOptions options)
    : setting_("INPOUT32_DEVICE=" + gpioSetting(wiring)),
      waitingFor_("the GPIO lines of " + setting_),
      options_(std::move(options)),
      hasStatus_(!wiring.status.empty()) {
    if (options_.consumer.empty()) options_.consumer = program_invocation_short_name;
    // A chip named by its number or path is the only one opened; a label, gpio:pi and names
    // are looked for on every chip.
    if (!wiring.piHeader && (gpioChipNumber(wiring.chip) >= 0 || wiring.chip.starts_with('/'))) {
        const std::string& text = wiring.chip;
        try {
            chips_.push_back(
                openChipAt(text.starts_with('/') ? text : options_.devRoot + "/" + text));
        } catch (const std::system_error& e) {
            refuse(e.code().value(), e.what());
        }
    } else {
        openEveryChip();
    }
    std::vector<GpioChipInfo> infos;
    for (const auto& chip : chips_) infos.push_back(chip->info);
    const std::vector<GpioChipLines> resolved =
        resolveGpioWiring(wiring, infos, unopened_, setting_);
    names_ = {gpioHolderNames(resolved, infos, false), gpioHolderNames(resolved, infos, true)};
    // Only the chips that have some of the lines stay open.
    std::vector<std::unique_ptr<Chip>> used;
    for (const GpioChipLines& lines : resolved) {
        std::unique_ptr<Chip>& chip = chips_[lines.chip];
        chip->data = lines.data;
        chip->dataBits = lines.dataBits;
        chip->status = lines.status;
        chip->statusBits = lines.statusBits;
        used.push_back(std::move(chip));
    }
    chips_ = std::move(used);
}

GpioPort::~GpioPort() = default;

void GpioPort::refuse(int error, const std::string& what) const {
    // what is the reason, as the chip's open said it.
    posix::throwErrno(error, {.what = setting_, .remedy = kListing, .reason = what});
}

std::unique_ptr<GpioPort::Chip> GpioPort::openChipAt(const std::string& path) {
    auto chip = std::make_unique<Chip>();
    chip->handle = openGpioChip(path);
    chip->info = describeGpioChip(chip->handle.get(), path);
    chip->path = path;
    return chip;
}

void GpioPort::openEveryChip() {
    const auto nodes = gpioChipNodes(options_.devRoot);
    if (nodes.empty())
        refuse(ENODEV, "the kernel lists no GPIO chip (" + options_.devRoot + "/gpiochipN)");
    for (const GpioChipNode& node : nodes) {
        try {
            chips_.push_back(openChipAt(node.path));
        } catch (const std::system_error& e) {
            unopened_.push_back({e.code().value(), e.what()});
        }
    }
}

GpioPort::Held& GpioPort::hold(GpioRegister reg) {
    const bool status = reg == GpioRegister::Status;
    std::unique_ptr<Held>& slot = held_[status ? 1 : 0];
    if (slot) return *slot;
    auto held = std::make_unique<Held>();
    for (const auto& chip : chips_) {
        const auto& offsets = status ? chip->status : chip->data;
        const auto& bits = status ? chip->statusBits : chip->dataBits;
        if (offsets.empty()) continue;
        Part part;
        part.chip = chip.get();
        std::vector<std::size_t> order(offsets.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
        for (const std::size_t i : order) {
            part.offsets.push_back(offsets[i]);
            part.bits.push_back(bits[i]);
        }
        held->parts.push_back(std::move(part));
    }
    // Programs that name the same lines in another order or form share one holder.
    const GpioHolderNames& names = names_[status ? 1 : 0];
    const GpioHolderSocket socket =
        gpioHolderSocket(std::string(status ? "gpio-inputs-" : "gpio-data-") + hashed(names.key));
    held->link =
        std::make_unique<GpioHolderLink>(socket, !status, keeperHolderStarter(), names.lines,
                                         [&] { return request(*held, status); });
    auto requests = held->link->takeRequests();
    if (requests.size() != held->parts.size())
        posix::throwErrno(EPROTO,
                          {"the holder at " + socket.path() + " holds other lines than " + setting_,
                           "end the programs that use them"});
    for (std::size_t i = 0; i < requests.size(); ++i)
        held->parts[i].request =
            GpioLineRequest(std::move(requests[i]), held->parts[i].offsets.size());
    slot = std::move(held);
    return *slot;
}

std::vector<GpioHeldLines> GpioPort::request(Held& held, bool status) {
    const auto deadline = Clock::now() + options_.wait;
    std::optional<HeldSignals> signals;
    // The kernel shows the holder's lines as the program's, with its user: another user's
    // programs are told whose they are.
    const std::string consumer =
        options_.consumer.substr(0, 15) + " [uid " + std::to_string(::geteuid()) + "]";
    // The data lines are read and written as they are, the inputs are inputs.
    const GpioDirection direction = status ? GpioDirection::Input : GpioDirection::AsIs;
    std::vector<GpioHeldLines> lines;
    for (Part& part : held.parts) {
        const Chip& chip = *part.chip;
        GpioLineRequest request;
        // Another holder (another program, a driver of the kernel, another user's holder)
        // makes the request fail with EBUSY until it lets the lines go.
        if (!retryUntil(deadline, signals, waitingFor_, [&] {
                const int error =
                    request.request(chip.handle.get(), part.offsets, direction, consumer);
                if (error && error != EBUSY)
                    posix::throwErrno(
                        error, {"cannot request the lines of " + setting_ + " on " + chip.path});
                if (error) refuseOtherUsers(part);
                return error == 0;
            }))
            throwBusy(holderOf(part));
        lines.push_back({chip.handle.get(), part.offsets.front(),
                         static_cast<unsigned>(part.offsets.size()), request.release()});
    }
    if (signals && signals->arrived()) throwInterrupted(waitingFor_);
    return lines;
}

std::optional<GpioLineState> GpioPort::heldLine(const Part& part) const {
    for (const unsigned line : part.offsets) {
        try {
            GpioLineState state = gpioLineState(part.chip->handle.get(), line, part.chip->path);
            if (!state.consumer.empty()) {
                state.name = part.chip->describeLine(line);
                return state;
            }
        } catch (const std::system_error&) {
        }
    }
    return std::nullopt;
}

void GpioPort::refuseOtherUsers(const Part& part) const {
    const auto state = heldLine(part);
    const auto uid = state ? holderUser(state->consumer) : std::nullopt;
    if (!uid || *uid == ::geteuid()) return;
    const std::string program =
        shownText(state->consumer.substr(0, state->consumer.rfind(" [uid ")));
    const std::string user = posix::userName(*uid);
    posix::throwErrno(EBUSY, {"the GPIO line " + state->name + " is held for " + program +
                                  ", which claims to be a program of " + user,
                              "the lines are let go once that user's programs have ended and "
                              "written 0 to them; ask that user to end them, or choose other "
                              "lines"});
}

std::string GpioPort::holderOf(const Part& part) const {
    const auto state = heldLine(part);
    if (!state)
        return "the GPIO lines of " + setting_ + " on " + part.chip->path +
               " have been held by another program";
    return "the GPIO line " + state->name + " has been held by " +
           (state->consumer != "?" ? shownText(state->consumer) : std::string("an unnamed holder"));
}

void GpioPort::throwBusy(const std::string& held) const {
    posix::throwErrno(EBUSY, {held + " for more than " + seconds(options_.wait),
                              "try again once it lets the lines go"});
}

std::uint8_t GpioPort::read(std::uint16_t address) {
    const GpioRegister reg = gpioRegisterAt(address, hasStatus_, setting_);
    std::lock_guard lock(mutex_);
    unsigned bits = 0;
    for (const Part& part : hold(reg).parts) {
        std::uint64_t levels = 0;
        if (const int error = part.request.values(levels))
            posix::throwErrno(error,
                              {"cannot read the lines of " + setting_ + " on " + part.chip->path});
        for (std::size_t i = 0; i < part.bits.size(); ++i)
            if ((levels >> i) & 1) bits |= 1u << part.bits[i];
    }
    return static_cast<std::uint8_t>(bits);
}

void GpioPort::write(std::uint16_t address, std::uint8_t value) {
    if (gpioRegisterAt(address, hasStatus_, setting_) == GpioRegister::Status) return;
    std::lock_guard lock(mutex_);
    Held& held = hold(GpioRegister::Data);
    for (Part& part : held.parts) {
        const Chip& chip = *part.chip;
        // Lines that are not outputs yet become outputs at the levels they have, so that the
        // byte changes in the one call below, not line by line as each turns around. The
        // holder keeps them outputs from then on.
        if (!held.outputs &&
            !std::all_of(part.offsets.begin(), part.offsets.end(), [&](unsigned line) {
                return gpioLineState(chip.handle.get(), line, chip.path).output;
            })) {
            std::uint64_t levels = 0;
            int error = part.request.values(levels);
            if (!error) error = part.request.turnOutputs(levels);
            if (error)
                posix::throwErrno(error, {"cannot turn the data lines of " + setting_ +
                                          " into outputs on " + chip.path});
        }
        std::uint64_t levels = 0;
        for (std::size_t i = 0; i < part.bits.size(); ++i)
            levels |= std::uint64_t{(value >> part.bits[i]) & 1u} << i;
        if (const int error = part.request.setValues(levels))
            posix::throwErrno(error,
                              {"cannot set the data lines of " + setting_ + " on " + chip.path});
    }
    held.outputs = true;
}

}  // namespace portlib
