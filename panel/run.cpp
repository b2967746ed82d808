// SPDX-License-Identifier: MIT
#include "panel/run.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "panel/failure.h"
#include "panel/lastzero.h"
#include "panel/signals.h"
#include "panel/window.h"
#include "port/inpout.h"

namespace panel {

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
    const int status = QApplication::exec();
    endingSignals->raiseReceived();
    return status;
}

}  // namespace panel
