// SPDX-License-Identifier: MIT
#include "libinpout32/ports.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "libinpout32/gpio/gpiowiring.h"
#include "libinpout32/parallel/portchoice.h"
#include "libinpout32/parallel/ppdevport.h"

namespace portlib {

namespace {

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

// The Raspberry Pi's header in the README's wiring: eight lines that no interface uses by default
// for the data lines, five more for the inputs.
const std::vector<std::string> kPiData = {"GPIO4", "GPIO17", "GPIO27", "GPIO22",
                                          "GPIO5", "GPIO6",  "GPIO13", "GPIO26"};
const std::vector<std::string> kPiInputs = {"GPIO23", "GPIO24", "GPIO25", "GPIO12", "GPIO16"};

std::vector<GpioLine> lineList(const std::vector<std::string>& names) {
    std::vector<GpioLine> lines;
    for (const std::string& name : names) lines.push_back({name, std::nullopt});
    return lines;
}

std::vector<GpioLine> offsetList(unsigned first, unsigned count) {
    std::vector<GpioLine> lines;
    for (unsigned offset = first; offset < first + count; ++offset)
        lines.push_back({std::to_string(offset), offset});
    return lines;
}

}  // namespace

std::vector<PortReport> listPorts(const std::string& procRoot, const std::string& devRoot) {
    const auto ports = listParports(procRoot);
    // Several ports and none at 0x378: auto uses none of them.
    const std::optional<ParportInfo> chosen = choosePort(kProgramBase, ports, devRoot).port;
    std::vector<PortReport> reports;
    for (const auto& port : ports) {
        PortReport report;
        report.port = port;
        report.state = parportState(port.number, procRoot);
        report.device = parportNode(port.number, devRoot);
        report.mayOpen = mayOpen(report.device, openRemedy, report.problem);
        report.usedByAuto = chosen && chosen->number == port.number;
        reports.push_back(std::move(report));
    }
    return reports;
}

std::vector<GpioChipReport> listGpioChips(const std::string& devRoot,
                                          std::vector<UnansweredHolder>* unanswered) {
    std::vector<GpioChipReport> reports;
    std::vector<GpioHolderState> holders;
#if PORTLIB_HAS_GPIO
    try {
        // Each holder bounds its answer to about a second; they are one per set of lines.
        for (const GpioHolderSocket& socket : gpioHolderSockets()) {
            GpioHolderAnswer answer = askGpioHolder(socket);
            if (answer.state)
                holders.push_back(*answer.state);
            else if (answer.listening && unanswered)
                unanswered->push_back({socket.path(), answer.problem});
        }
    } catch (const std::system_error&) {
        // No private folder: no holder of ours either.
    }
#endif
    for (const GpioChipNode& node : gpioChipNodes(devRoot)) {
        GpioChipReport report;
        report.node = node;
        // A chip that may be opened is opened to read its lines.
        report.mayOpen = mayOpen(node.path, gpioOpenRemedy, report.problem);
#if !PORTLIB_HAS_GPIO
        report.mayOpen = false;
        report.problem = gpioMissingReason();
#else
        if (report.mayOpen) {
            try {
                const posix::UniqueFd chip = openGpioChip(node.path);
                report.info = describeGpioChip(chip.get(), node.path);
                report.setting = exampleGpioSetting(*report.info);
                // "gpiochipN 0,1,2;" for each chip the holder keeps lines of.
                for (const GpioHolderState& holder : holders)
                    if (holder.lineText().find(report.info->name + " ") != std::string_view::npos)
                        report.holders.push_back(holder);
            } catch (const std::system_error& e) {
                report.mayOpen = false;
                report.problem = e.what();
            }
        }
#endif
        reports.push_back(std::move(report));
    }
    return reports;
}

std::string exampleGpioSetting(const GpioChipInfo& chip) {
    const auto has = [&](const std::vector<std::string>& names) {
        return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
            return std::find(chip.lineNames.begin(), chip.lineNames.end(), name) !=
                   chip.lineNames.end();
        });
    };
    if (has(kPiData) && has(kPiInputs))
        return gpioSetting({"", lineList(kPiData), lineList(kPiInputs)});
    const std::size_t count = chip.lineNames.size();
    if (count < 8) return {};
    return gpioSetting(
        {chip.name, offsetList(0, 8), count >= 13 ? offsetList(8, 5) : std::vector<GpioLine>{}});
}

}  // namespace portlib
