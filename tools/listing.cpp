// SPDX-License-Identifier: MIT
#include "tools/listing.h"

#include <algorithm>
#include <cstdio>

#include "libinpout32/joined.h"
#include "libinpout32/outsidetext.h"
#include "posix/group.h"

namespace parport {

using portlib::GpioChipReport;
using portlib::hexAddress;
using portlib::joined;
using portlib::PortReport;
using portlib::shownText;

namespace {

std::string setting(const PortReport& report) { return "ppdev:" + report.device; }

std::string orNull(const std::string& value) {
    return value.empty() ? std::string("null") : jsonString(value);
}

// The port's base, then its extended registers' base when the kernel gives one.
std::vector<std::uint16_t> basesOf(const portlib::ParportInfo& port) {
    if (port.extendedBase == 0) return {port.base};
    return {port.base, port.extendedBase};
}

// "0 D0", "13-30 unnamed": a chip's lines, runs of unnamed ones together.
std::vector<std::string> lineItems(const portlib::GpioChipInfo& chip) {
    std::vector<std::string> items;
    const auto& names = chip.lineNames;
    for (std::size_t i = 0; i < names.size();) {
        if (!names[i].empty()) {
            items.push_back(std::to_string(i) + " " + shownText(names[i]));
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < names.size() && names[end + 1].empty()) ++end;
        // Appended piece by piece: "literal" + a temporary string trips GCC 12's -Wrestrict at
        // -O2 (the arm64 build).
        std::string item = std::to_string(i);
        if (end > i) item.append("-").append(std::to_string(end));
        items.push_back(item.append(" unnamed"));
        i = end + 1;
    }
    return items;
}

// items after label, joined with ", " and wrapped below 100 columns under the first one.
std::string wrapped(const std::string& label, const std::vector<std::string>& items) {
    const std::string indent(label.size(), ' ');
    std::string text = label, line = label;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string item = items[i] + (i + 1 < items.size() ? "," : "");
        if (line.size() > indent.size() && line.size() + 1 + item.size() > 99) {
            text += "\n" + indent;
            line = indent;
        } else if (line.size() > indent.size()) {
            text += " ";
            line += " ";
        }
        text += item;
        line += item;
    }
    return text + "\n";
}

// "gpiochip1 0,1,2,3,4,5,6,7 kept by pid 123, root (uid 0), for 2 programs of ours, driving 0x5a":
// one of our holders, as it said; the byte is its lines' levels, the lowest line bit 0.
std::string holderText(const portlib::GpioHolderState& holder) {
    std::string lines = holder.lines.data();
    std::replace(lines.begin(), lines.end(), ';', ' ');
    while (lines.ends_with(' ')) lines.pop_back();
    std::string text = lines + " kept by pid " + std::to_string(holder.pid) + ", " +
                       posix::userName(holder.uid) + ", for " + std::to_string(holder.programs) +
                       (holder.programs == 1 ? " program" : " programs") + " of ours";
    if (!holder.zeroes) return text + ", as inputs";
    return text + (holder.outputs
                       ? ", driving " + hexAddress(static_cast<std::uint16_t>(holder.levels))
                       : ", not driven yet");
}

std::string holderJson(const portlib::GpioHolderState& holder) {
    return "{\"pid\": " + std::to_string(holder.pid) + ", \"uid\": " + std::to_string(holder.uid) +
           ", \"user\": " + jsonString(posix::userName(holder.uid)) +
           ", \"lines\": " + jsonString(holder.lines.data()) +
           ", \"programs\": " + std::to_string(holder.programs) +
           ", \"data\": " + (holder.zeroes ? "true" : "false") +
           ", \"outputs\": " + (holder.outputs ? "true" : "false") +
           ", \"levels\": " + std::to_string(holder.levels) + "}";
}

std::string gpioChipText(const GpioChipReport& report) {
    const std::string& device = report.node.path;
    if (!report.info)
        return "gpiochip" + std::to_string(report.node.number) + ": device " + device +
               "\n  access:  you may not open it: " + report.problem + "\n";
    const portlib::GpioChipInfo& chip = *report.info;
    std::string text = chip.name + " [" + shownText(chip.label) +
                       "]: " + std::to_string(chip.lineNames.size()) + " lines, device " + device +
                       "\n";
    text += "  access:  you may open it\n";
    text += wrapped("  lines:   ", lineItems(chip));
    std::vector<std::string> held;
    for (std::size_t i = 0; i < chip.consumers.size(); ++i)
        if (!chip.consumers[i].empty())
            held.push_back(std::to_string(i) +
                           (chip.lineNames[i].empty() ? "" : " " + shownText(chip.lineNames[i])) +
                           " by " + shownText(chip.consumers[i]));
    text += held.empty() ? "  held:    none\n" : wrapped("  held:    ", held);
    for (const auto& holder : report.holders) text += "  holder:  " + holderText(holder) + "\n";
    text += "  choose:  " +
            (report.setting.empty() ? std::string("(fewer than eight lines)")
                                    : "INPOUT32_DEVICE=" + report.setting) +
            "\n";
    return text;
}

std::string gpioChipJson(const GpioChipReport& report) {
    const auto array = [&](const std::vector<std::string>& values) {
        std::vector<std::string> items;
        for (const std::string& value : values) items.push_back(orNull(value));
        return std::string("[").append(joined(items, ", ")).append("]");
    };
    const portlib::GpioChipInfo* chip = report.info ? &*report.info : nullptr;
    std::vector<std::string> items;
    for (const auto& holder : report.holders) items.push_back(holderJson(holder));
    const std::string holders = joined(items, ", ");
    return "{\"name\": " + jsonString("gpiochip" + std::to_string(report.node.number)) +
           ", \"device\": " + jsonString(report.node.path) +
           ", \"may_open\": " + (report.mayOpen ? "true" : "false") +
           ", \"problem\": " + orNull(report.problem) +
           ", \"label\": " + (chip ? jsonString(chip->label) : "null") +
           ", \"lines\": " + (chip ? std::to_string(chip->lineNames.size()) : "null") +
           ", \"line_names\": " + array(chip ? chip->lineNames : std::vector<std::string>{}) +
           ", \"held_by\": " + array(chip ? chip->consumers : std::vector<std::string>{}) +
           ", \"holders\": [" + holders + "]" + ", \"setting\": " + orNull(report.setting) + "}";
}

}  // namespace

std::string listText(const std::vector<PortReport>& ports,
                     const std::vector<GpioChipReport>& chips) {
    std::string text;
    const PortReport* automatic = nullptr;
    for (const PortReport& report : ports) {
        std::vector<std::string> bases;
        for (const std::uint16_t base : basesOf(report.port)) bases.push_back(hexAddress(base));
        text += portlib::parportName(report.port.number) + ": base " + joined(bases, ", ") +
                ", device " + report.device + "\n";
        text += "  access:  " +
                (report.mayOpen ? std::string("you may open it")
                                : "you may not open it: " + report.problem) +
                "\n";
        text += "  modes:   " +
                (report.state.modes.empty() ? "(not given)"
                                            : shownText(joined(report.state.modes, ","))) +
                "\n";
        text += "  held by: " +
                (report.state.holder.empty() ? "nobody" : shownText(report.state.holder)) + "\n";
        text += "  choose:  INPOUT32_DEVICE=" + setting(report) + "\n";
        if (report.usedByAuto) automatic = &report;
    }
    using portlib::kProgramBase;
    if (automatic)
        text += "auto uses " + portlib::parportName(automatic->port.number) +
                " for I/O addresses " + hexAddress(kProgramBase) + " to " +
                hexAddress(kProgramBase + 2) + "\n";
    else if (!ports.empty())
        text += "auto uses none of them: there are several and none at " +
                hexAddress(kProgramBase) + "; choose one with its INPOUT32_DEVICE value\n";
    for (const GpioChipReport& chip : chips) text += gpioChipText(chip);
    if (!chips.empty())
        text += "auto never uses GPIO lines: choose eight with an INPOUT32_DEVICE=gpio:... value\n";
    return text;
}

std::string listJson(const std::vector<PortReport>& ports,
                     const std::vector<GpioChipReport>& chips) {
    std::string text = "{\"parports\": [";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const PortReport& report = ports[i];
        std::vector<std::string> bases, modes;
        for (const std::uint16_t base : basesOf(report.port)) bases.push_back(std::to_string(base));
        for (const std::string& mode : report.state.modes) modes.push_back(jsonString(mode));
        text += std::string(i == 0 ? "\n" : ",\n") +
                "  {\"number\": " + std::to_string(report.port.number) +
                ", \"name\": " + jsonString("parport" + std::to_string(report.port.number)) +
                ", \"base\": " + std::to_string(report.port.base) + ", \"bases\": [" +
                joined(bases, ", ") + "], \"device\": " + jsonString(report.device) +
                ", \"may_open\": " + (report.mayOpen ? "true" : "false") +
                ", \"problem\": " + orNull(report.problem) + ", \"modes\": [" +
                joined(modes, ", ") + "], \"held_by\": " + orNull(report.state.holder) +
                ", \"auto\": " + (report.usedByAuto ? "true" : "false") +
                ", \"setting\": " + jsonString(setting(report)) + "}";
    }
    text += std::string(ports.empty() ? "]" : "\n]") + ", \"gpio_chips\": [";
    for (std::size_t i = 0; i < chips.size(); ++i)
        text += std::string(i == 0 ? "\n" : ",\n") + "  " + gpioChipJson(chips[i]);
    return text + (chips.empty() ? "]}\n" : "\n]}\n");
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // U+0080 to U+009F (C1 controls, which a terminal acts on) escaped as C0 is.
            const std::size_t length = portlib::utf8Length(text, i);
            if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x",
                              static_cast<unsigned char>(text[i + 1]));
                out += escaped;
            } else {
                out += length ? text.substr(i, length) : "\\ufffd";
            }
            i += length ? length : 1;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

}  // namespace parport
