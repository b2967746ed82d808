// SPDX-License-Identifier: MIT
// A panel's command line, read with Qt's parser: --help and --version are answered without a
// window, Qt's own options (-platform, -style, -display ...) are left to the application
// object, and anything else ends the program with a line on standard error.
#pragma once

#include "panel/values.h"

class QCoreApplication;

namespace panel {

// Before the application object exists, so that no display is needed: when the command line asks
// for --help (-h, -?) or --version (-v), prints the answer on standard output and ends the
// process with status 0; otherwise returns.
void answerInformationOptions(int argc, char* argv[], Program program);

// With the application object, which has taken Qt's own options off the command line: answers
// --help-all (which lists Qt's options too) and ends the process with status 0; for an option or
// an argument the program does not take, says so on standard error and returns false.
bool acceptCommandLine(const QCoreApplication& application, Program program);

}  // namespace panel
