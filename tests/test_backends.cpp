// SPDX-License-Identifier: MIT
// Which backend INPOUT32_DEVICE opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "libinpout32/backend.h"
#include "libinpout32/parallel/directport.h"
#include "support/errors.h"

namespace {

using namespace portlib;
using testing_support::errorOf;

// INPOUT32_DEVICE=direct and direct:BASE open direct I/O where the processor has it (x86; no
// register is touched before the first call) and are refused in one line elsewhere.
TEST(OpenBackend, DirectIoOnX86Only) {
    for (const std::string setting : {"direct", "direct:0x378"}) {
        ::setenv("INPOUT32_DEVICE", setting.c_str(), 1);
        if (kDirectIo) {
            EXPECT_NE(openBackend(), nullptr) << setting;
        } else {
            EXPECT_EQ(errorOf<std::invalid_argument>([] { openBackend(); }).text,
                      "INPOUT32_DEVICE=" + setting +
                          " needs direct I/O, which only x86 processors have; on this one use "
                          "auto or ppdev (the kernel's parallel port driver), or sim (the "
                          "simulated port)");
        }
    }
    ::unsetenv("INPOUT32_DEVICE");
}

}  // namespace
