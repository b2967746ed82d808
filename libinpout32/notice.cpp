// SPDX-License-Identifier: MIT
#include "libinpout32/notice.h"

#include <cstdio>

#include "errorline.h"

namespace portlib {

void printNotice(const std::string& text) { printLine("libinpout32", text); }

std::string seconds(std::chrono::milliseconds wait) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(wait.count()) / 1000.0);
    return text;
}

}  // namespace portlib
