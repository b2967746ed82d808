// SPDX-License-Identifier: MIT
// The Windows test programs that check themselves under Wine: each case prints nothing when it
// holds and "FAIL WHAT" when not; the program ends with "N passed, M failed" and a failure status
// when any case failed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace selfcheck {

inline int passed = 0, failed = 0;

inline void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL %s\n", what.c_str());
    }
}

// The summary line, and the program's exit status.
inline int done() {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace selfcheck
