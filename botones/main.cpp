// SPDX-License-Identifier: MIT
#include "botones/form1.h"
#include "panel/run.h"

int main(int argc, char* argv[]) {
    return panel::run<botones::Form1>(argc, argv, panel::Program::Botones);
}
