// SPDX-License-Identifier: MIT
// inpout32-keeper: started by the port library beside it, one per program, to zero the port a
// program leaves without its goodbye (keeper.h).
#include "libinpout32/keeper/keeper.h"

int main(int argc, char** argv) { return portlib::keeper::run(argc, argv); }
