// SPDX-License-Identifier: MIT
#include "efecto/form1.h"
#include "panel/run.h"

// Runs Form1 through panel::run, whose result becomes the exit status.
int main(int argc, char* argv[]) {
    return panel::run<efecto::Form1>(argc, argv, panel::Program::Efecto);
}
