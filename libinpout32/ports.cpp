// SPDX-License-Identifier: MIT
#include "libinpout32/ports.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "libinpout32/gpio/gpioresolve.h"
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

// Parts of line names that say the line serves a bus or a function: buses (I2C, SPI, UART,
// I2S/PCM, SD cards, JTAG), their signals, the HAT's EEPROM (ID_SD, ID_SC), PWM and clocks, and
// what a board wires to its own devices (LEDs, HDMI, a camera, radios, power, reset, wakeup).
constexpr std::array<std::string_view, 50> kFunctionNames = {
    "I2C", "SDA",   "SCL",  "SMBUS", "SPI",  "MOSI", "MISO", "SCLK",  "SCK",   "CE",
    "CS",  "UART",  "TXD",  "RXD",   "TX",   "RX",   "CTS",  "RTS",   "PWM",   "PCM",
    "I2S", "LRCLK", "BCLK", "DIN",   "DOUT", "CLK",  "GCLK", "GPCLK", "SD",    "SDIO",
    "MMC", "EMMC",  "JTAG", "TCK",   "TMS",  "TDI",  "TDO",  "ID",    "LED",   "HDMI",
    "CAM", "DSI",   "USB",  "ETH",   "LAN",  "WL",   "BT",   "PWR",   "RESET", "RST"};

std::vector<GpioLine> offsetLines(const std::vector<unsigned>& offsets, std::size_t first,
                                  std::size_t count) {
    std::vector<GpioLine> lines;
    for (std::size_t i = first; i < first + count; ++i)
        lines.push_back({std::to_string(offsets[i]), offsets[i]});
    return lines;
}

std::string counted(std::size_t count, const char* what) {
    return std::to_string(count) + " " + what;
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
                // "gpiochipN 0,1,2;" for each chip the holder keeps lines of.
                for (const GpioHolderState& holder : holders)
                    if (holder.lineText().find(report.info->name + " ") != std::string_view::npos)
                        report.holders.push_back(holder);
                auto [setting, chosen] = proposeGpioSetting(*report.info, report.holders);
                report.setting = std::move(setting);
                report.chosen = std::move(chosen);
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

bool gpioLineServesFunction(std::string_view name) {
    for (std::size_t start = 0; start < name.size();) {
        std::size_t end = start;
        while (end < name.size() && std::isalnum(static_cast<unsigned char>(name[end]))) ++end;
        std::string part(name.substr(start, end - start));
        for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // "SDA1", "CE0", "TXD": the name, then a number or nothing.
        for (const std::string_view function : kFunctionNames)
            if (part.starts_with(function) &&
                part.find_first_not_of("0123456789", function.size()) == std::string::npos)
                return true;
        start = end + 1;
    }
    return false;
}

GpioProposal proposeGpioSetting(const GpioChipInfo& chip,
                                const std::vector<GpioHolderState>& ours) {
    if (isPiHeader(chip)) return {"gpio:pi", "the Raspberry Pi's header, " + chip.label};
    const auto isOurs = [&](unsigned offset) {
        for (const GpioHolderState& holder : ours)
            for (const auto& [name, line] : gpioHolderLineList(holder.lineText()))
                if (name == chip.name && line == offset) return true;
        return false;
    };
    std::vector<unsigned> plain;
    std::size_t functions = 0, held = 0;
    for (unsigned offset = 0; offset < chip.lineNames.size(); ++offset) {
        const bool inUse =
            offset < chip.consumers.size() && !chip.consumers[offset].empty() && !isOurs(offset);
        if (gpioLineServesFunction(chip.lineNames[offset]))
            ++functions;
        else if (inUse)
            ++held;
        else
            plain.push_back(offset);
    }
    if (chip.lineNames.size() < kGpioDataLines) return {"", "fewer than eight lines"};
    std::string leftOut;
    if (functions > 0) leftOut = counted(functions, "named for a bus or a function");
    if (held > 0) leftOut.append(leftOut.empty() ? "" : ", ").append(counted(held, "held"));
    if (plain.size() < kGpioDataLines)
        return {"", "fewer than eight unnamed or plain lines" +
                        (leftOut.empty() ? std::string() : ", left out: " + leftOut) +
                        "; choose the lines yourself"};
    const bool inputs = plain.size() >= kGpioDataLines + kGpioStatusLines;
    const GpioWiring wiring{
        chip.name, offsetLines(plain, 0, kGpioDataLines),
        inputs ? offsetLines(plain, kGpioDataLines, kGpioStatusLines) : std::vector<GpioLine>{}};
    return {gpioSetting(wiring),
            (inputs ? "thirteen" : "eight") + std::string(" unnamed or plain lines") +
                (leftOut.empty() ? ", none left out" : ", left out: " + leftOut)};
}

}  // namespace portlib
