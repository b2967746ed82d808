// SPDX-License-Identifier: MIT
// A panel program's life: load, show, run until a way out ends it.
#pragma once

namespace panel {

class PanelWindow;

// Runs the load step, then shows the window and runs the program until it ends. A port that
// cannot be reached at load is reported and ends the program with a failure status before the
// window is ever shown.
int runProgram(PanelWindow& window);

}  // namespace panel
