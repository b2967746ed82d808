// SPDX-License-Identifier: MIT
// A panel never runs with privileges borrowed from its file (setuid, setgid, file capabilities):
// Qt loads plugins from places that whoever starts the program may choose, and they would run
// with those privileges. Plain C++, no Qt: this runs before any Qt object exists.
#pragma once

namespace panel {

// Whether the process runs with privileges raised by its file, as the loader sees it (secure
// mode: AT_SECURE). Always false where there is no such thing.
bool runsWithRaisedPrivileges();

// When the process runs with raised privileges, says why it will not start and what to do on
// standard error, naming program, and ends it at once with status 1: no exit handler or static
// destructor of any library runs with those privileges. Call it first thing in main, before any
// Qt object is made.
void refuseRaisedPrivileges(const char* program);

}  // namespace panel
