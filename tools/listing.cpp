#include "tools/listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "libinpout32/gpiospec.h"
#include "libinpout32/ppdevport.h"

namespace parport {

using portlib::hexAddress;

namespace {

std::string setting(const PortReport& report) { return "ppdev:" + report.device; }

// Whether this user may open device for reading and writing, as the kernel would judge the open,
// asked without opening it; when not, problem says why and what remedy(device, errno) proposes.
bool mayOpen(const std::string& device, std::string (*remedy)(const std::string&, int),
             std::string& problem) {
    if (::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return true;
    const int error = errno;
    const std::string what = remedy(device, error);
    problem = std::system_category().message(error) + (what.empty() ? "" : "; " + what);
    return false;
}

std::string orNull(const std::string& value) {
    return value.empty() ? std::string("null") : jsonString(value);
}

// The port's base, then its extended registers' base when the kernel gives one.
std::vector<std::uint16_t> basesOf(const portlib::ParportInfo& port) {
    if (port.extendedBase == 0) return {port.base};
    return {port.base, port.extendedBase};
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned min = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, min = 0x10000;
    else
        return 0;
    if (i + length > text.size()) return 0;
    unsigned code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// The Raspberry Pi's header in the README's wiring: eight lines that no interface uses by default
// for the data lines, five more for the inputs.
const std::vector<std::string> kPiData = {"GPIO4", "GPIO17", "GPIO27", "GPIO22",
                                          "GPIO5", "GPIO6",  "GPIO13", "GPIO26"};
const std::vector<std::string> kPiInputs = {"GPIO23", "GPIO24", "GPIO25", "GPIO12", "GPIO16"};

std::vector<portlib::GpioLine> lineList(const std::vector<std::string>& names) {
    std::vector<portlib::GpioLine> lines;
    for (const std::string& name : names) lines.push_back({name, std::nullopt});
    return lines;
}

std::vector<portlib::GpioLine> offsetList(unsigned first, unsigned count) {
    std::vector<portlib::GpioLine> lines;
    for (unsigned offset = first; offset < first + count; ++offset)
        lines.push_back({std::to_string(offset), offset});
    return lines;
}

// "0 D0", "13-30 unnamed": a chip's lines, runs of unnamed ones together.
std::vector<std::string> lineItems(const portlib::GpioChipInfo& chip) {
    std::vector<std::string> items;
    const auto& names = chip.lineNames;
    for (std::size_t i = 0; i < names.size();) {
        if (!names[i].empty()) {
            items.push_back(std::to_string(i) + " " + names[i]);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < names.size() && names[end + 1].empty()) ++end;
        items.push_back(std::to_string(i) + (end > i ? "-" + std::to_string(end) : "") +
                        " unnamed");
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

std::string gpioChipText(const GpioChipReport& report) {
    const std::string& device = report.node.path;
    if (!report.info)
        return "gpiochip" + std::to_string(report.node.number) + ": device " + device +
               "\n  access:  you may not open it: " + report.problem + "\n";
    const portlib::GpioChipInfo& chip = *report.info;
    std::string text = chip.name + " [" + chip.label +
                       "]: " + std::to_string(chip.lineNames.size()) + " lines, device " + device +
                       "\n";
    text += "  access:  you may open it\n";
    text += wrapped("  lines:   ", lineItems(chip));
    std::vector<std::string> held;
    for (std::size_t i = 0; i < chip.consumers.size(); ++i)
        if (!chip.consumers[i].empty())
            held.push_back(std::to_string(i) +
                           (chip.lineNames[i].empty() ? "" : " " + chip.lineNames[i]) + " by " +
                           chip.consumers[i]);
    text += held.empty() ? "  held:    none\n" : wrapped("  held:    ", held);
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
        return "[" + joined(items, ", ") + "]";
    };
    const portlib::GpioChipInfo* chip = report.info ? &*report.info : nullptr;
    return "{\"name\": " + jsonString("gpiochip" + std::to_string(report.node.number)) +
           ", \"device\": " + jsonString(report.node.path) +
           ", \"may_open\": " + (report.mayOpen ? "true" : "false") +
           ", \"problem\": " + orNull(report.problem) +
           ", \"label\": " + (chip ? jsonString(chip->label) : "null") +
           ", \"lines\": " + (chip ? std::to_string(chip->lineNames.size()) : "null") +
           ", \"line_names\": " + array(chip ? chip->lineNames : std::vector<std::string>{}) +
           ", \"held_by\": " + array(chip ? chip->consumers : std::vector<std::string>{}) +
           ", \"setting\": " + orNull(report.setting) + "}";
}

}  // namespace

std::vector<GpioChipReport> gatherGpioChips(const std::string& devRoot) {
    std::vector<GpioChipReport> reports;
    for (const portlib::GpioChipNode& node : portlib::listGpioChips(devRoot)) {
        GpioChipReport report;
        report.node = node;
        // A chip that may be opened is opened to read its lines.
        report.mayOpen = mayOpen(node.path, portlib::gpioOpenRemedy, report.problem);
        if (report.mayOpen) {
            try {
                const portlib::GpiodChip chip = portlib::openGpioChip(node.path);
                report.info = portlib::describeGpioChip(chip.get(), node.path);
                report.setting = exampleGpioSetting(*report.info);
            } catch (const std::system_error& e) {
                report.mayOpen = false;
                report.problem = e.what();
            }
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

std::string exampleGpioSetting(const portlib::GpioChipInfo& chip) {
    const auto has = [&](const std::vector<std::string>& names) {
        return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
            return std::find(chip.lineNames.begin(), chip.lineNames.end(), name) !=
                   chip.lineNames.end();
        });
    };
    if (has(kPiData) && has(kPiInputs))
        return portlib::gpioSetting({"", lineList(kPiData), lineList(kPiInputs)});
    const std::size_t count = chip.lineNames.size();
    if (count < 8) return {};
    return portlib::gpioSetting(
        {chip.name, offsetList(0, 8),
         count >= 13 ? offsetList(8, 5) : std::vector<portlib::GpioLine>{}});
}

std::vector<PortReport> gatherPorts(const std::string& procRoot, const std::string& devRoot) {
    const auto ports = portlib::listParports(procRoot);
    std::optional<portlib::ParportInfo> chosen;
    try {
        chosen = portlib::chooseProgramPort(ports, devRoot);
    } catch (const std::system_error&) {
        // Several ports and none at 0x378: auto uses none of them.
    }
    std::vector<PortReport> reports;
    for (const auto& port : ports) {
        PortReport report;
        report.port = port;
        report.state = portlib::parportState(port.number, procRoot);
        report.device = devRoot + "/parport" + std::to_string(port.number);
        report.mayOpen = mayOpen(report.device, portlib::openRemedy, report.problem);
        report.usedByAuto = chosen && chosen->number == port.number;
        reports.push_back(std::move(report));
    }
    return reports;
}

std::string listText(const std::vector<PortReport>& ports,
                     const std::vector<GpioChipReport>& chips) {
    std::string text;
    const PortReport* automatic = nullptr;
    for (const PortReport& report : ports) {
        std::vector<std::string> bases;
        for (const std::uint16_t base : basesOf(report.port)) bases.push_back(hexAddress(base));
        text += "parport" + std::to_string(report.port.number) + ": base " + joined(bases, ", ") +
                ", device " + report.device + "\n";
        text += "  access:  " +
                (report.mayOpen ? std::string("you may open it")
                                : "you may not open it: " + report.problem) +
                "\n";
        text += "  modes:   " +
                (report.state.modes.empty() ? "(not given)" : joined(report.state.modes, ",")) +
                "\n";
        text +=
            "  held by: " + (report.state.holder.empty() ? "nobody" : report.state.holder) + "\n";
        text += "  choose:  INPOUT32_DEVICE=" + setting(report) + "\n";
        if (report.usedByAuto) automatic = &report;
    }
    if (automatic)
        text += "auto uses parport" + std::to_string(automatic->port.number) +
                " for I/O addresses 0x378 to 0x37a\n";
    else if (!ports.empty())
        text +=
            "auto uses none of them: there are several and none at 0x378; choose one with its "
            "INPOUT32_DEVICE value\n";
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
            const std::size_t length = utf8Length(text, i);
            out += length ? text.substr(i, length) : "\\ufffd";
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
