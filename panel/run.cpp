// SPDX-License-Identifier: MIT
#include "panel/run.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "panel/commandline.h"
#include "panel/display.h"
#include "panel/failure.h"
#include "panel/lastzero.h"
#include "panel/privileges.h"
#include "panel/signals.h"
#include "panel/translation.h"
#include "panel/window.h"
#include "port/inpout.h"

namespace panel {

namespace {

// On a terminal, once the window is open: that the program runs and how to end it. (Started from
// a menu there is nobody to read it; on Windows a window program has no terminal.)
void sayRunning(const char* program) {
#ifndef _WIN32
    if (!isatty(STDOUT_FILENO)) return;
    std::printf("%s is running; close its window or press Ctrl+C to end\n", program);
    std::fflush(stdout);
#else
    (void)program;
#endif
}

}  // namespace

bool startProgram(int argc, char* argv[], Program program) {
    ignoreBrokenPipes();
    refuseRaisedPrivileges(windowValues(program).program);
    answerInformationOptions(argc, argv, program);
    return requireDisplay(argc, argv);
}

bool acceptApplication(const QApplication& application, Program program) {
    installTranslation(QLocale::system().uiLanguages());
    return acceptCommandLine(application, program);
}

int runProgram(PanelWindow& window) {
    std::unique_ptr<EndingSignals> endingSignals;
    try {
        window.load();
        // From here on the port may be driven: whatever ends the process zeroes it.
        armLastResortZero(window.puerto, window.values().program);
        endingSignals = std::make_unique<EndingSignals>(window);
    } catch (const inpout::PortError& e) {
        reportFailure(nullptr, window.values(), Failure::Port, e.what());
        return EXIT_FAILURE;
    } catch (const std::exception& e) {
        reportFailure(nullptr, window.values(), Failure::Other, e.what());
        return EXIT_FAILURE;
    }
    window.show();
    // Run by the event loop, once the window has been shown.
    QTimer::singleShot(0, &window, [&window] { sayRunning(window.values().program); });
    const int status = QApplication::exec();
    endingSignals->raiseReceived();
    return status;
}

}  // namespace panel
