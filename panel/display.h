// SPDX-License-Identifier: MIT
// Whether a program can open its window: the display that the platform Qt will pick needs,
// judged from the environment and the command line before any Qt object exists, so that a
// program started with no graphical session says so plainly instead of aborting inside Qt.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace panel {

// What decides the platform Qt picks and the display it connects to. Empty means unset.
struct DisplaySettings {
    std::string platform;        // -platform NAME, else QT_QPA_PLATFORM (Qt's own order)
    std::string platformSource;  // "-platform" or "QT_QPA_PLATFORM", for the message
    std::string display;         // -display NAME, else DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
};

// The settings from the program's arguments (after argv[0]) and the three environment values,
// each nullptr when unset.
DisplaySettings displaySettings(std::span<const char* const> arguments, const char* qtQpaPlatform,
                                const char* display, const char* waylandDisplay);

// Why no window can be opened under settings, or nothing when the platform has what it needs:
// xcb needs a display name, wayland a Wayland display, platforms such as offscreen nothing; with
// no platform asked for, either display will do.
std::optional<std::string> missingDisplay(const DisplaySettings& settings);

// The report for a program that cannot open its window: the reason, that it needs a graphical
// session, and how to take a quick look at it under xvfb-run, as a shell command line that
// repeats the port the program was given (portSetting, the value of INPOUT32_DEVICE; empty when
// unset), so that following it reaches the same port.
std::string noDisplayReport(const std::string& command, const std::string& reason,
                            const std::string& portSetting);

// Checks this process's arguments and environment; when no display can be reached, prints the
// report on standard error and returns false. Always true on Windows, which has its desktop.
bool requireDisplay(int argc, char* argv[]);

}  // namespace panel
