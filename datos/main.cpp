// SPDX-License-Identifier: MIT
#include "datos/form1.h"
#include "panel/run.h"

int main(int argc, char* argv[]) {
    return panel::run<datos::Form1>(argc, argv, panel::Program::Datos);
}
