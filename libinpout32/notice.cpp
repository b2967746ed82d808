// SPDX-License-Identifier: MIT
#include "libinpout32/notice.h"

#include <cstdio>

namespace portlib {

void printNotice(const std::string& text) {
    std::fprintf(stderr, "libinpout32: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace portlib
