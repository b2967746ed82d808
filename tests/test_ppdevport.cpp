// SPDX-License-Identifier: MIT
// The ppdev backend's refusals and the texts of its open failures. The port itself is checked
// against a real kernel and an emulated port by tests/qemu.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "libinpout32/parallel/ppdevport.h"
#include "support/errors.h"
#include "support/tempdir.h"
#include "support/terminal.h"

namespace {

using namespace portlib;
using ::testing::HasSubstr;
using testing_support::errorOf;
using testing_support::TempDir;
using testing_support::openTerminalInNewSession;

TEST(PpdevErrors, OpenFailuresSayWhatToDo) {
    struct Case {
        int error;
        const char* remedy;
    };
    for (const Case c :
         {Case{EACCES, "Permission denied; join group "}, Case{EPERM, "; join group "},
          Case{ENOENT, "No such file or directory; load the ppdev driver"},
          Case{ENXIO, "; the kernel has no parallel port behind it"}}) {
        const auto e = errorOf([&] { throwOpenFailure("/dev/parport7", c.error); });
        EXPECT_EQ(e.code, c.error);
        EXPECT_THAT(e.what(), HasSubstr("cannot open /dev/parport7: "));
        EXPECT_THAT(e.what(), HasSubstr(c.remedy));
    }
}

TEST(PpdevPort, RefusesAFileThatIsNoPpdevDevice) {
    TempDir dir;
    std::ofstream(dir.file("parport0")) << "x";
    for (const std::string& device : {dir.file("parport0"), std::string("/dev/null")}) {
        const auto e = errorOf([&] { PpdevPort port(device); });
        EXPECT_EQ(e.code, ENOTTY) << device;
        EXPECT_THAT(e.what(), HasSubstr(device + " is not a ppdev device"));
    }
    EXPECT_EQ(errorOf([&] { PpdevPort port(dir.file("missing")); }).code, ENOENT);
}

// A path to a terminal (a serial line; here a pseudo-terminal) is refused before any ioctl, and
// opening it never makes it the controlling terminal of a process that has none.
TEST(PpdevPort, ATerminalNeverBecomesTheControllingTerminal) {
    const auto seen = openTerminalInNewSession([](const std::string& path) { PpdevPort{path}; });
    EXPECT_EQ(seen.error, ENOTTY);
    EXPECT_FALSE(seen.controlling);
}

}  // namespace
