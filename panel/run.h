// SPDX-License-Identifier: MIT
// A panel program's life, from main's first line: the checks that need no Qt object, the
// application with the user's language and Qt's command line, then load, show, run until a way
// out ends it.
#pragma once

#include <QApplication>

#include "panel/values.h"

namespace panel {

class PanelWindow;

// Before any Qt object exists, in this order: a broken pipe no longer ends the process, raised
// privileges end it (panel/privileges.h), --help and --version are answered and end it with
// status 0 (panel/commandline.h), and a display that cannot be reached is reported
// (panel/display.h). Returns false when the program is to end there with status 1.
bool startProgram(int argc, char* argv[], Program program);

// With the application object: the windows' language (panel/translation.h), then the rest of the
// command line; false, once a line on standard error has said why, when it is refused.
bool acceptApplication(const QApplication& application, Program program);

// Runs the load step, then shows the window and runs the program until it ends. A port that
// cannot be reached at load is reported and ends the program with a failure status before the
// window is ever shown.
int runProgram(PanelWindow& window);

// A panel program's main, whose window is Window (made with no arguments): startProgram, the
// application, acceptApplication, then runProgram on the window. Returns the program's status.
template <typename Window>
int run(int argc, char* argv[], Program program) {
    if (!startProgram(argc, argv, program)) return 1;
    // argc outlives the application, as Qt requires: both live in this frame.
    QApplication application(argc, argv);
    if (!acceptApplication(application, program)) return 1;
    Window window;
    return runProgram(window);
}

}  // namespace panel
