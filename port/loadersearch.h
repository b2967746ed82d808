// SPDX-License-Identifier: MIT
// Where the platform's loader looks for the port library, told to a user whose programs cannot
// load it, so that the message says where to install it.
#pragma once

#include <string>

namespace inpout {

// The sentence that follows the loader's reason when the port library cannot be loaded by name,
// with its leading ". ": on Linux the folders the loader searched (LD_LIBRARY_PATH unless the
// program has raised privileges, the program's run path with $ORIGIN resolved, the system's
// library folders); on Windows the program's own folder and the system folder.
std::string whereToInstall();

}  // namespace inpout
