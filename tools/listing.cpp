// SPDX-License-Identifier: MIT
#include "tools/listing.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "libinpout32/gpio/gpioresolve.h"
#include "libinpout32/joined.h"
#include "libinpout32/outsidetext.h"
#include "posix/group.h"

namespace parport {

using portlib::GpioChipReport;
using portlib::hexAddress;
using portlib::joined;
using portlib::PortReport;
using portlib::shownText;
using portlib::UnansweredHolder;

namespace {

// Keys in the order they are set, as scripts and the tests have always seen them.
using Json = nlohmann::ordered_json;

std::string setting(const PortReport& report) { return "ppdev:" + report.device; }

Json orNull(const std::string& value) { return value.empty() ? Json(nullptr) : Json(value); }

// value on one line, with ", " between items and ": " after each key (the library's compact form
// has no spaces); every string, number and literal written by the library.
std::string oneLine(const Json& value) {
    std::string text;
    if (value.is_object()) {
        for (const auto& [key, item] : value.items())
            text.append(text.empty() ? "" : ", ")
                .append(jsonString(key))
                .append(": ")
                .append(oneLine(item));
        return "{" + text + "}";
    }
    if (value.is_array()) {
        for (const Json& item : value) text.append(text.empty() ? "" : ", ").append(oneLine(item));
        return "[" + text + "]";
    }
    // ASCII only: every control character, C1's too, and anything not UTF-8 (as U+FFFD) escaped.
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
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

// "gpiochip1 7,6,5,4,3,2,1,0 kept by pid 123, root (uid 0), for 2 programs of ours, driving 0x5a":
// one of our holders, as it said, its lines in the order of the register's bits; the byte is the
// data register they show, bit 0 the first line (the lines' levels as they come, when the
// holder's lines cannot be read so).
std::string holderText(const portlib::GpioHolderState& holder) {
    // What a holder says is shown as text from outside: it may be no holder of ours at all.
    std::string lines = shownText(holder.lineText());
    std::replace(lines.begin(), lines.end(), ';', ' ');
    while (lines.ends_with(' ')) lines.pop_back();
    std::string text = lines + " kept by pid " + std::to_string(holder.pid) + ", " +
                       posix::userName(holder.uid) + ", for " + std::to_string(holder.programs) +
                       (holder.programs == 1 ? " program" : " programs") + " of ours";
    if (!holder.zeroes) return text + ", as inputs";
    if (!holder.outputs) return text + ", not driven yet";
    if (const auto value = portlib::gpioHolderRegister(holder.lineText(), holder.levels))
        return text + ", driving " + hexAddress(*value);
    return text + ", driving levels " + hexAddress(static_cast<std::uint16_t>(holder.levels));
}

// The data register a holder's lines show, for --json; null for inputs or lines not driven yet.
Json registerOf(const portlib::GpioHolderState& holder) {
    if (!holder.zeroes || !holder.outputs) return nullptr;
    const auto value = portlib::gpioHolderRegister(holder.lineText(), holder.levels);
    return value ? Json(*value) : Json(nullptr);
}

Json holderJson(const portlib::GpioHolderState& holder) {
    return {{"pid", holder.pid},
            {"uid", holder.uid},
            {"user", posix::userName(holder.uid)},
            {"lines", std::string(holder.lineText())},
            {"programs", holder.programs},
            {"data", holder.zeroes},
            {"outputs", holder.outputs},
            {"levels", holder.levels},
            {"register", registerOf(holder)}};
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
            (report.setting.empty()
                 ? "(" + shownText(report.chosen) + ")"
                 : "INPOUT32_DEVICE=" + report.setting + " (" + shownText(report.chosen) + ")") +
            "\n";
    return text;
}

Json gpioChipJson(const GpioChipReport& report) {
    const auto array = [](const std::vector<std::string>& values) {
        Json items = Json::array();
        for (const std::string& value : values) items.push_back(orNull(value));
        return items;
    };
    const portlib::GpioChipInfo* chip = report.info ? &*report.info : nullptr;
    Json holders = Json::array();
    for (const auto& holder : report.holders) holders.push_back(holderJson(holder));
    return {{"name", "gpiochip" + std::to_string(report.node.number)},
            {"device", report.node.path},
            {"may_open", report.mayOpen},
            {"problem", orNull(report.problem)},
            {"label", chip ? Json(chip->label) : Json(nullptr)},
            {"lines", chip ? Json(chip->lineNames.size()) : Json(nullptr)},
            {"line_names", array(chip ? chip->lineNames : std::vector<std::string>{})},
            {"held_by", array(chip ? chip->consumers : std::vector<std::string>{})},
            {"holders", holders},
            {"setting", orNull(report.setting)},
            {"chosen", orNull(report.chosen)}};
}

}  // namespace

std::string listText(const std::vector<PortReport>& ports, const std::vector<GpioChipReport>& chips,
                     const std::vector<UnansweredHolder>& unanswered) {
    std::string text;
    if (ports.empty() && chips.empty())
        text +=
            "no parallel port and no GPIO chip found: load the parallel port drivers with "
            "sudo modprobe parport_pc ppdev (a port at an address the driver does not find by "
            "itself: sudo modprobe parport_pc io=0xBASE); a GPIO board's chip appears as "
            "/dev/gpiochipN once its driver is loaded\n";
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
    for (const UnansweredHolder& holder : unanswered)
        text += "holder:  " + shownText(holder.socket) + " " + shownText(holder.problem) + "\n";
    if (!chips.empty())
        text += "auto never uses GPIO lines: choose eight with an INPOUT32_DEVICE=gpio:... value\n";
    return text;
}

std::string listJson(const std::vector<PortReport>& ports, const std::vector<GpioChipReport>& chips,
                     const std::vector<UnansweredHolder>& unanswered) {
    std::string text = "{\"parports\": [";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const PortReport& report = ports[i];
        Json bases = Json::array();
        for (const std::uint16_t base : basesOf(report.port)) bases.push_back(base);
        const Json port = {{"number", report.port.number},
                           {"name", "parport" + std::to_string(report.port.number)},
                           {"base", report.port.base},
                           {"bases", bases},
                           {"device", report.device},
                           {"may_open", report.mayOpen},
                           {"problem", orNull(report.problem)},
                           {"modes", report.state.modes},
                           {"held_by", orNull(report.state.holder)},
                           {"auto", report.usedByAuto},
                           {"setting", setting(report)}};
        text += std::string(i == 0 ? "\n" : ",\n") + "  " + oneLine(port);
    }
    text += std::string(ports.empty() ? "]" : "\n]") + ", \"gpio_chips\": [";
    for (std::size_t i = 0; i < chips.size(); ++i)
        text += std::string(i == 0 ? "\n" : ",\n") + "  " + oneLine(gpioChipJson(chips[i]));
    text += chips.empty() ? "]" : "\n]";
    if (!unanswered.empty()) {
        Json holders = Json::array();
        for (const UnansweredHolder& holder : unanswered)
            holders.push_back({{"socket", holder.socket}, {"problem", holder.problem}});
        text += ", \"unanswered_holders\": " + oneLine(holders);
    }
    return text + "}\n";
}

std::string jsonString(std::string_view text) { return oneLine(Json(std::string(text))); }

}  // namespace parport
