// SPDX-License-Identifier: MIT
// Writes the manual pages' list of INPOUT32_DEVICE's values from the port library's table, a .TP
// paragraph for each; run when configuring (docs/man/CMakeLists.txt).
#include <iostream>

#include "libinpout32/deviceforms.h"

int main() {
    for (const portlib::DeviceForm& form : portlib::kDeviceForms)
        std::cout << ".TP\n" << form.term << '\n' << form.text << '\n';
    return std::cout.flush() ? 0 : 1;
}
