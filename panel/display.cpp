// SPDX-License-Identifier: MIT
#include "panel/display.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "errorline.h"

namespace panel {

namespace {

std::string orEmpty(const char* value) { return value ? value : ""; }

// text as one word of a POSIX shell: as it stands when it holds nothing the shell would read
// otherwise (nor '=', which would make a first word an assignment), else in single quotes.
std::string shellWord(std::string_view text) {
    constexpr std::string_view plain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+.,:/@%";
    if (!text.empty() && text.find_first_not_of(plain) == std::string_view::npos)
        return std::string(text);
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? "'\\''" : std::string(1, c);
    return word + "'";
}

}  // namespace

DisplaySettings displaySettings(std::span<const char* const> arguments, const char* qtQpaPlatform,
                                const char* display, const char* waylandDisplay) {
    DisplaySettings settings{orEmpty(qtQpaPlatform), "QT_QPA_PLATFORM", orEmpty(display),
                             orEmpty(waylandDisplay)};
    // Qt takes these two options with one dash or two, and an option on the command line wins
    // over the environment.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        std::string_view option = arguments[i] ? arguments[i] : "";
        if (option.starts_with("--")) option.remove_prefix(1);
        if (option == "-platform") {
            settings.platform = orEmpty(arguments[++i]);
            settings.platformSource = "-platform";
        } else if (option == "-display") {
            settings.display = orEmpty(arguments[++i]);
        }
    }
    return settings;
}

std::optional<std::string> missingDisplay(const DisplaySettings& settings) {
    const bool x11 = !settings.display.empty();
    const bool wayland = !settings.waylandDisplay.empty();
    if (settings.platform.empty()) {
        if (x11 || wayland) return std::nullopt;
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    // A list of platforms separated by ';' is tried in order; each may carry options after ':'.
    bool needsX11 = false, needsWayland = false;
    std::string_view list = settings.platform;
    while (!list.empty()) {
        const std::size_t end = list.find(';');
        const std::string_view entry = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (name == "xcb") {
            if (x11) return std::nullopt;
            needsX11 = true;
        } else if (name.starts_with("wayland")) {
            if (wayland) return std::nullopt;
            needsWayland = true;
        } else if (!name.empty()) {
            return std::nullopt;  // offscreen, minimal, vnc, eglfs …: no session needed
        }
    }
    const std::string asked = settings.platformSource + (settings.platformSource == "-platform"
                                                             ? " " + settings.platform
                                                             : "=" + settings.platform);
    if (needsX11 && needsWayland)
        return asked + " needs DISPLAY or WAYLAND_DISPLAY; neither is set";
    if (needsX11) return asked + " needs DISPLAY, which is not set";
    if (needsWayland) return asked + " needs WAYLAND_DISPLAY, which is not set";
    return asked + " names no platform";
}

std::string noDisplayReport(const std::string& command, const std::string& reason,
                            const std::string& portSetting) {
    const std::string setting =
        portSetting.empty() ? "" : "INPOUT32_DEVICE=" + shellWord(portSetting) + " ";
    return "cannot open a window: " + reason +
           ".\nThis program needs a graphical session: start it from a desktop, or log in with "
           "ssh -X.\nFor a quick look without one, run it on a virtual screen: " +
           setting + "xvfb-run -a " + shellWord(command) + "\n";
}

bool requireDisplay(int argc, char* argv[]) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    return true;
#else
    const std::vector<const char*> arguments(argc > 0 ? argv + 1 : argv, argv + argc);
    const auto reason =
        missingDisplay(displaySettings(arguments, std::getenv("QT_QPA_PLATFORM"),
                                       std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")));
    if (!reason) return true;
    const std::string command = argc > 0 && argv[0] && *argv[0] ? argv[0] : "PROGRAM";
    const std::string name = command.substr(command.find_last_of('/') + 1);
    const std::string report =
        noDisplayReport(command, *reason, orEmpty(std::getenv("INPOUT32_DEVICE")));
    // The report ends its last line itself; printLine ends it once.
    portlib::printLine(name, std::string_view(report).substr(0, report.find_last_not_of('\n') + 1));
    return false;
#endif
}

}  // namespace panel
