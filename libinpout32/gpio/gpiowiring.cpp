// SPDX-License-Identifier: MIT
#include "libinpout32/gpio/gpiowiring.h"

#include <charconv>
#include <stdexcept>

#include "hexaddress.h"
#include "libinpout32/joined.h"

namespace portlib {

namespace {

constexpr std::string_view kPrefix = "gpio:";
constexpr std::string_view kPi = "pi";
// No chip has more lines than the kernel's offsets reach; a bigger number is nobody's line.
constexpr unsigned kLastOffset = 65535;

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool isNumber(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string plural(std::size_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

class Parser {
public:
    explicit Parser(std::string_view value) : value_(value) {}

    GpioWiring parse() {
        if (!value_.starts_with(kPrefix)) refuse("is not a gpio: value");
        if (value_.substr(kPrefix.size()) == kPi) return piHeader();
        const std::vector<std::string_view> parts = split(value_.substr(kPrefix.size()), ':');
        GpioWiring wiring;
        std::string_view data = parts[0], status;
        const bool namesFirst = parts[0].find(',') != std::string_view::npos;
        if (parts.size() > 3 || (parts.size() == 3 && namesFirst))
            refuse("has more parts than CHIP, the data lines and the input lines");
        if (parts.size() == 3 || (parts.size() == 2 && !namesFirst)) {
            wiring.chip = chip(parts[0]);
            data = parts[1];
            if (parts.size() == 3) status = parts[2];
        } else if (parts.size() == 2) {
            status = parts[1];
        }
        if (parts.size() == 1 && data.empty()) refuse("names no GPIO lines");
        wiring.data = lines(data, !wiring.chip.empty());
        if (wiring.data.size() != kGpioDataLines)
            refuse("gives " + plural(wiring.data.size(), "data line") + ", not " +
                   std::to_string(kGpioDataLines) + " (bit 0 first)");
        if (parts.size() == 3 || (parts.size() == 2 && namesFirst)) {
            wiring.status = lines(status, !wiring.chip.empty());
            if (wiring.status.size() != kGpioStatusLines)
                refuse("gives " + plural(wiring.status.size(), "input line") + ", not " +
                       std::to_string(kGpioStatusLines) + " (status bits " +
                       std::to_string(kGpioFirstStatusBit) + " to " +
                       std::to_string(kGpioFirstStatusBit + kGpioStatusLines - 1) + ", at " +
                       hexAddress(kGpioStatusAddress) + ")");
        }
        refuseRepeats(wiring);
        return wiring;
    }

private:
    static GpioWiring piHeader() {
        GpioWiring wiring;
        wiring.piHeader = true;
        for (const unsigned offset : kPiData)
            wiring.data.push_back({std::to_string(offset), offset});
        for (const unsigned offset : kPiInputs)
            wiring.status.push_back({std::to_string(offset), offset});
        return wiring;
    }

    [[noreturn]] void refuse(const std::string& what) const {
        throw std::invalid_argument("INPOUT32_DEVICE=" + std::string(value_) + " " + what + "; " +
                                    std::string(kGpioForms));
    }

    std::string chip(std::string_view text) const {
        if (text.empty()) refuse("names no chip before its lines");
        constexpr std::string_view dev = "/dev/gpiochip";
        if (text.starts_with('/') && !(text.starts_with(dev) && isNumber(text.substr(dev.size()))))
            refuse("names no GPIO chip with " + std::string(text) + ": a path is /dev/gpiochipN");
        return std::string(text);
    }

    std::vector<GpioLine> lines(std::string_view list, bool onChip) const {
        std::vector<GpioLine> result;
        for (const std::string_view text : split(list, ',')) {
            if (text.empty()) refuse("has an empty line in its list");
            GpioLine line{std::string(text), std::nullopt};
            if (isNumber(text)) {
                if (!onChip)
                    refuse("gives line " + line.text +
                           " as a number without its chip: a number is a line's offset on a "
                           "chip, as in gpio:gpiochip0:" +
                           line.text + ",...");
                unsigned offset = 0;
                const auto [stop, error] =
                    std::from_chars(text.data(), text.data() + text.size(), offset);
                if (error != std::errc() || offset > kLastOffset)
                    refuse("gives line " + line.text + ", past the end of any chip");
                line.offset = offset;
            }
            result.push_back(std::move(line));
        }
        return result;
    }

    // A line serves one bit: the same offset, or the same name, may not come twice.
    void refuseRepeats(const GpioWiring& wiring) const {
        std::vector<GpioLine> all = wiring.data;
        all.insert(all.end(), wiring.status.begin(), wiring.status.end());
        for (std::size_t i = 0; i < all.size(); ++i)
            for (std::size_t j = 0; j < i; ++j) {
                const bool same = all[i].offset || all[j].offset ? all[i].offset == all[j].offset
                                                                 : all[i].text == all[j].text;
                if (same) refuse("names line " + all[i].text + " twice; a line serves one bit");
            }
    }

    std::string_view value_;
};

const std::string& textOf(const GpioLine& line) { return line.text; }

}  // namespace

GpioWiring parseGpioWiring(std::string_view value) { return Parser(value).parse(); }

std::string gpioSetting(const GpioWiring& wiring) {
    // Appended piece by piece: "literal" + a temporary string trips GCC 12's -Wrestrict at -O2.
    std::string text(kPrefix);
    if (wiring.piHeader) return text.append(kPi);
    if (!wiring.chip.empty()) text.append(wiring.chip).append(":");
    text.append(joined(wiring.data, ",", textOf));
    if (!wiring.status.empty()) text.append(":").append(joined(wiring.status, ",", textOf));
    return text;
}

}  // namespace portlib
