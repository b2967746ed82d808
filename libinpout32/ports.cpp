// SPDX-License-Identifier: MIT
#include "libinpout32/ports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "libinpout32/ppdevport.h"

namespace portlib {

std::vector<PortReport> listPorts(const std::string& procRoot, const std::string& devRoot) {
    const auto ports = listParports(procRoot);
    std::optional<ParportInfo> chosen;
    try {
        chosen = chooseProgramPort(ports, devRoot);
    } catch (const std::system_error&) {
        // Several ports and none at 0x378: auto uses none of them.
    }
    std::vector<PortReport> reports;
    for (const auto& port : ports) {
        PortReport report;
        report.port = port;
        report.state = parportState(port.number, procRoot);
        report.device = devRoot + "/parport" + std::to_string(port.number);
        // As this user's open would be judged, without opening the port.
        report.mayOpen = ::faccessat(AT_FDCWD, report.device.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
        if (!report.mayOpen) {
            const int error = errno;
            const std::string remedy = openRemedy(report.device, error);
            report.problem =
                std::system_category().message(error) + (remedy.empty() ? "" : "; " + remedy);
        }
        report.usedByAuto = chosen && chosen->number == port.number;
        reports.push_back(std::move(report));
    }
    return reports;
}

}  // namespace portlib
