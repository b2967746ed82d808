// SPDX-License-Identifier: MIT
// A panel program's lines on standard error: every report that goes there, whatever else shows
// it, says which program it comes from. Plain C++, no Qt: it serves before any Qt object exists
// and after the last has gone.
#pragma once

#include <cstdio>
#include <string_view>

namespace panel {

// Writes "PROGRAM: TEXT" and a line break on standard error, at once.
inline void printError(std::string_view program, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace panel
