// SPDX-License-Identifier: MIT
// How every line on standard error is written, by the programs and by the port library:
// "NAME: TEXT" and a line break, at once, so that each report says where it comes from. A tool
// names itself once at start (nameProgram) and writes through printError; a panel's lines carry
// the name of its window's table (values.h); the port library's carry its own (printNotice).
// Plain C++, no Qt: it serves before any Qt object exists, after the last has gone and from an
// exit hook.
#pragma once

#include <atomic>
#include <cstdio>
#include <string_view>

namespace portlib {

// Writes "NAME: TEXT" and a line break on standard error, at once.
inline void printLine(std::string_view name, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

namespace detail {
inline std::atomic<const char*> programName{"?"};
}  // namespace detail

// Names the program whose lines printError writes, once at start. name is kept, not copied: a
// literal.
inline void nameProgram(const char* name) { detail::programName.store(name); }

// Writes "PROGRAM: TEXT" and a line break on standard error, PROGRAM as nameProgram gave it.
inline void printError(std::string_view text) { printLine(detail::programName.load(), text); }

}  // namespace portlib
