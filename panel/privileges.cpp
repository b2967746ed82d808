// SPDX-License-Identifier: MIT
#include "panel/privileges.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/auxv.h>
#endif

#include "errorline.h"

namespace panel {

bool runsWithRaisedPrivileges() {
#ifdef __linux__
    return ::getauxval(AT_SECURE) != 0;
#else
    return false;
#endif
}

void refuseRaisedPrivileges(const char* program) {
    if (!runsWithRaisedPrivileges()) return;
    portlib::printLine(
        program,
        "refusing to start with raised privileges (setuid, setgid or file capabilities "
        "such as cap_sys_rawio): whoever starts it could make it load code of their own "
        "with them. Remove them (sudo setcap -r, or chmod u-s,g-s, on the program) and "
        "reach the real port through ppdev: load its drivers (sudo modprobe parport_pc "
        "ppdev) and join group lp (sudo adduser $USER lp, then log in again).");
    std::_Exit(EXIT_FAILURE);
}

}  // namespace panel
