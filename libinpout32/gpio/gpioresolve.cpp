// SPDX-License-Identifier: MIT
#include "libinpout32/gpio/gpioresolve.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <utility>

#include "libinpout32/outsidetext.h"
#include "posix/error.h"

namespace portlib {

namespace {

constexpr const char* kListing = "parport list shows the GPIO chips and their lines";

class Resolver {
public:
    Resolver(const std::vector<GpioChipInfo>& chips, const std::vector<GpioUnopenedChip>& unopened,
             const std::string& setting)
        : chips_(chips), unopened_(unopened), setting_(setting) {}

    std::vector<GpioChipLines> resolve(const GpioWiring& wiring) {
        if (chips_.empty() && unopened_.empty()) refuse(ENODEV, "the kernel lists no GPIO chip");
        // The chip the value names, if it names one, has every line; otherwise each line is
        // looked for by its name.
        const bool named = wiring.piHeader || !wiring.chip.empty();
        const std::size_t chosen = wiring.piHeader ? piChip() : named ? chip(wiring.chip) : 0;
        for (std::size_t k = 0; k < wiring.data.size() + wiring.status.size(); ++k) {
            const bool status = k >= wiring.data.size();
            const GpioLine& line = status ? wiring.status[k - wiring.data.size()] : wiring.data[k];
            const int bit =
                static_cast<int>(status ? k - wiring.data.size() + kGpioFirstStatusBit : k);
            place(named ? chosen : chipWithLine(line.text), line, bit, status);
        }
        std::vector<GpioChipLines> result;
        for (auto& [index, lines] : placed_) result.push_back(std::move(lines));
        checkDistinct(result);
        return result;
    }

private:
    [[noreturn]] void refuse(int error, const std::string& reason,
                             const std::string& remedy = kListing) const {
        posix::throwErrno(error, {.what = setting_, .remedy = remedy, .reason = reason});
    }

    // Refuses a search that found nothing: ENOENT, or the error of the first chip that could not
    // be looked at, which may have been the one.
    [[noreturn]] void refuseNotFound(const std::string& what,
                                     const std::string& remedy = kListing) const {
        if (unopened_.empty()) refuse(ENOENT, what, remedy);
        refuse(unopened_.front().error, what + ", and " + unopened_.front().reason, remedy);
    }

    std::size_t piChip() const {
        for (std::size_t i = 0; i < chips_.size(); ++i)
            if (isPiHeader(chips_[i])) return i;
        refuseNotFound("no GPIO chip is a Raspberry Pi's header (" + piHeaderLabelsText() + ")",
                       "on another board choose the lines with gpio:CHIP:L0,L1,L2,L3,L4,L5,L6,L7 "
                       "or gpio:N0,N1,N2,N3,N4,N5,N6,N7; " +
                           std::string(kListing));
    }

    std::size_t chip(const std::string& text) const {
        const std::size_t slash = text.rfind('/');
        const std::string node = slash == std::string::npos ? text : text.substr(slash + 1);
        const bool byNumber =
            gpioChipNumber(node) >= 0 && (slash == std::string::npos || text.starts_with("/dev/"));
        for (std::size_t i = 0; i < chips_.size(); ++i)
            if (byNumber ? chips_[i].name == node : chips_[i].label == text) return i;
        // The node opened alone, whatever the kernel calls its chip (a link such as a Pi 5's
        // gpiochip4 to gpiochip0).
        if (byNumber && chips_.size() == 1 && unopened_.empty()) return 0;
        refuseNotFound(byNumber ? "there is no GPIO chip " + text
                                : "no GPIO chip is labelled " + text);
    }

    std::size_t chipWithLine(const std::string& name) const {
        for (std::size_t i = 0; i < chips_.size(); ++i) {
            const auto& names = chips_[i].lineNames;
            if (std::find(names.begin(), names.end(), name) != names.end()) return i;
        }
        refuseNotFound("no GPIO chip has a line named " + name);
    }

    void place(std::size_t index, const GpioLine& line, int bit, bool status) {
        const GpioChipInfo& chip = chips_[index];
        const auto& names = chip.lineNames;
        unsigned offset = 0;
        if (line.offset) {
            offset = *line.offset;
            if (offset >= names.size())
                refuse(EINVAL,
                       "line " + line.text + " is past the end of " + gpioChipText(chip) +
                           ", which has " + std::to_string(names.size()) + " lines" +
                           (names.empty() ? std::string()
                                          : " (0 to " + std::to_string(names.size() - 1) + ")"));
        } else {
            const auto found = std::find(names.begin(), names.end(), line.text);
            if (found == names.end())
                refuse(ENOENT, gpioChipText(chip) + " has no line named " + line.text);
            offset = static_cast<unsigned>(found - names.begin());
        }
        GpioChipLines& lines = placed_[index];
        lines.chip = index;
        (status ? lines.status : lines.data).push_back(offset);
        (status ? lines.statusBits : lines.dataBits).push_back(bit);
    }

    void checkDistinct(const std::vector<GpioChipLines>& result) const {
        for (const GpioChipLines& lines : result) {
            std::map<unsigned, int> seen;
            for (const auto* offsets : {&lines.data, &lines.status})
                for (const unsigned offset : *offsets)
                    if (++seen[offset] == 2)
                        refuse(EINVAL, "two of its lines are " +
                                           gpioLineText(chips_[lines.chip], offset) +
                                           "; a line serves one bit");
        }
    }

    const std::vector<GpioChipInfo>& chips_;
    const std::vector<GpioUnopenedChip>& unopened_;
    const std::string& setting_;
    std::map<std::size_t, GpioChipLines> placed_;  // by the chip's place, in the order of chips
};

}  // namespace

std::string piHeaderLabelsText() {
    std::string text = "a chip labelled ";
    for (std::size_t i = 0; i < kPiHeaderLabels.size(); ++i)
        text.append(i == 0                            ? ""
                    : i + 1 == kPiHeaderLabels.size() ? " or "
                                                      : ", ")
            .append(kPiHeaderLabels[i]);
    return text;
}

bool isPiHeader(const GpioChipInfo& chip) {
    return std::find(kPiHeaderLabels.begin(), kPiHeaderLabels.end(), chip.label) !=
           kPiHeaderLabels.end();
}

std::string gpioChipText(const GpioChipInfo& chip) {
    return chip.name + " [" + shownText(chip.label) + "]";
}

std::string gpioLineText(const GpioChipInfo& chip, unsigned offset) {
    const std::string name =
        offset < chip.lineNames.size() ? shownText(chip.lineNames[offset]) : std::string();
    return (name.empty() ? "" : name + " (") + chip.name + " line " + std::to_string(offset) +
           (name.empty() ? "" : ")");
}

std::vector<GpioChipLines> resolveGpioWiring(const GpioWiring& wiring,
                                             const std::vector<GpioChipInfo>& chips,
                                             const std::vector<GpioUnopenedChip>& unopened,
                                             const std::string& setting) {
    return Resolver(chips, unopened, setting).resolve(wiring);
}

GpioHolderNames gpioHolderNames(const std::vector<GpioChipLines>& resolved,
                                const std::vector<GpioChipInfo>& chips, bool status) {
    GpioHolderNames names;
    // Every line with its chip and bit, for the lines in the order of the bits.
    std::vector<std::pair<int, std::pair<std::size_t, unsigned>>> byBit;
    for (const GpioChipLines& lines : resolved) {
        const auto& offsets = status ? lines.status : lines.data;
        const auto& bits = status ? lines.statusBits : lines.dataBits;
        if (offsets.empty()) continue;
        std::vector<unsigned> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        names.key += chips[lines.chip].name;
        const char* separator = " ";
        for (const unsigned offset : sorted)
            names.key.append(std::exchange(separator, ",")).append(std::to_string(offset));
        names.key += ";";
        for (std::size_t i = 0; i < offsets.size(); ++i)
            byBit.push_back({bits[i], {lines.chip, offsets[i]}});
    }
    std::sort(byBit.begin(), byBit.end());
    for (std::size_t i = 0; i < byBit.size(); ++i) {
        const auto [chip, offset] = byBit[i].second;
        const bool sameChip = i > 0 && byBit[i - 1].second.first == chip;
        if (sameChip)
            names.lines += ",";
        else
            names.lines.append(i > 0 ? ";" : "").append(chips[chip].name).append(" ");
        names.lines += std::to_string(offset);
    }
    if (!names.lines.empty()) names.lines += ";";
    return names;
}

std::vector<std::pair<std::string, unsigned>> gpioHolderLineList(std::string_view lines) {
    std::vector<std::pair<std::string, unsigned>> list;
    while (!lines.empty()) {
        const std::size_t end = lines.find(';');
        const std::size_t space = lines.find(' ');
        if (end == std::string_view::npos || space >= end) return {};
        const std::string chip(lines.substr(0, space));
        std::string_view offsets = lines.substr(space + 1, end - space - 1);
        lines.remove_prefix(end + 1);
        for (;;) {
            const std::string_view text = offsets.substr(0, offsets.find(','));
            unsigned offset = 0;
            const auto [stop, error] =
                std::from_chars(text.data(), text.data() + text.size(), offset);
            if (text.empty() || error != std::errc() || stop != text.data() + text.size())
                return {};
            list.push_back({chip, offset});
            if (text.size() == offsets.size()) break;
            offsets.remove_prefix(text.size() + 1);
        }
    }
    return list;
}

std::optional<std::uint8_t> gpioHolderRegister(std::string_view lines, std::uint64_t levels) {
    // (chip number, offset) of each line, in the order of the bits.
    std::vector<std::pair<int, unsigned>> byBit;
    for (const auto& [chip, offset] : gpioHolderLineList(lines)) {
        if (gpioChipNumber(chip) < 0) return std::nullopt;
        byBit.push_back({gpioChipNumber(chip), offset});
    }
    if (byBit.empty() || byBit.size() > 8) return std::nullopt;
    // The holder's levels come chip by chip in the order of their numbers, each chip's lines in
    // the order of their offsets.
    std::vector<std::pair<int, unsigned>> held = byBit;
    std::sort(held.begin(), held.end());
    unsigned value = 0;
    for (std::size_t bit = 0; bit < byBit.size(); ++bit) {
        const auto place = std::lower_bound(held.begin(), held.end(), byBit[bit]) - held.begin();
        if ((levels >> place) & 1) value |= 1u << bit;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace portlib
