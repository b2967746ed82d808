// SPDX-License-Identifier: MIT
// The report of a failure that ends a program.
#pragma once

#include "panel/values.h"

class QWidget;

namespace panel {

// Reports a failure that ends the program: the reason on standard error, and in a critical
// message box where there is a display to show it on, after a headline and remedy in Spanish.
void reportFailure(QWidget* parent, const WindowValues& values, Failure failure,
                   const char* reason);

}  // namespace panel
