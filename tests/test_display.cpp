// SPDX-License-Identifier: MIT
// The display check the programs make before their application object: which settings let a
// window open, and which are refused with a reason.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "panel/display.h"

namespace {

// One row of the table below: the command-line arguments and the three environment values as the
// program would find them. A null pointer stands for a variable that is not set, which the check
// must treat like an empty string.
struct DisplayCase {
    const char* name;
    std::vector<const char*> arguments;
    const char* qtQpaPlatform;
    const char* display;
    const char* waylandDisplay;
    std::optional<std::string> reason;  // nothing: a window can open
};

// The platform is settled first, an option on the command line beating the environment, and only
// then is the display it needs looked for. For a list, one usable entry is enough: wayland;xcb
// with only DISPLAY set passes, and the reason names both variables only when neither entry can
// work.
TEST(MissingDisplay, FollowsThePlatformQtPicks) {
    const std::vector<DisplayCase> cases = {
        {"nothing set",
         {},
         nullptr,
         nullptr,
         nullptr,
         "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"empty values are unset", {}, "", "", "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"X11 session", {}, nullptr, ":0", nullptr, {}},
        {"Wayland session", {}, nullptr, nullptr, "wayland-0", {}},
        {"offscreen needs no session", {}, "offscreen", nullptr, nullptr, {}},
        {"other platforms are trusted", {}, "vnc:size=800x600", nullptr, nullptr, {}},
        {"xcb without DISPLAY",
         {},
         "xcb",
         nullptr,
         "wayland-0",
         "QT_QPA_PLATFORM=xcb needs DISPLAY, which is not set"},
        {"wayland without WAYLAND_DISPLAY",
         {},
         "wayland",
         ":0",
         nullptr,
         "QT_QPA_PLATFORM=wayland needs WAYLAND_DISPLAY, which is not set"},
        {"a list falls back", {}, "wayland;xcb", ":0", nullptr, {}},
        {"a list with nothing",
         {},
         "wayland-egl;xcb",
         nullptr,
         nullptr,
         "QT_QPA_PLATFORM=wayland-egl;xcb needs DISPLAY or WAYLAND_DISPLAY; neither is set"},
        {"-platform wins over the environment",
         {"-platform", "offscreen"},
         "xcb",
         nullptr,
         nullptr,
         {}},
        {"--platform as well",
         {"--platform", "xcb"},
         "offscreen",
         nullptr,
         nullptr,
         "-platform xcb needs DISPLAY, which is not set"},
        {"-display names the X display", {"-display", ":1"}, nullptr, nullptr, nullptr, {}},
        {"an option without its value",
         {"-platform"},
         nullptr,
         nullptr,
         nullptr,
         "neither DISPLAY nor WAYLAND_DISPLAY is set"},
    };
    for (const auto& c : cases) {
        const auto settings =
            panel::displaySettings(c.arguments, c.qtQpaPlatform, c.display, c.waylandDisplay);
        // Compares the whole optional, so a row without a reason fails if any reason comes back,
        // and the other rows pin the exact wording.
        EXPECT_EQ(panel::missingDisplay(settings), c.reason) << c.name;
    }
}

TEST(NoDisplayReport, SaysWhatIsNeededAndHowToLookAnyway) {
    const std::string report = panel::noDisplayReport("build/bin/datos", "DISPLAY is not set", "");
    // Position 0 means that the report begins with this sentence.
    EXPECT_EQ(report.find("cannot open a window: DISPLAY is not set."), 0u) << report;
    EXPECT_NE(report.find("needs a graphical session"), std::string::npos) << report;
    // With an empty port setting the command follows the label directly, with no INPOUT32_DEVICE
    // assignment in front.
    EXPECT_NE(report.find("virtual screen: xvfb-run -a build/bin/datos\n"), std::string::npos)
        << report;
}

// The hint is a shell command line that gives the program the port it was given; words the
// shell would read otherwise are quoted.
TEST(NoDisplayReport, TheHintRepeatsThePortSetting) {
    struct HintCase {
        const char* command;
        const char* portSetting;
        const char* hint;
    };
    // Colons and slashes stay bare, while a space, a quote, a dollar sign or an equals sign puts
    // the word in single quotes. A quote inside closes the quoted part, adds an escaped quote and
    // opens it again, so it's becomes 'it'\''s', and $HOME reaches the program unexpanded.
    const std::vector<HintCase> cases = {
        {"build/bin/datos", "sim", "INPOUT32_DEVICE=sim xvfb-run -a build/bin/datos\n"},
        {"botones", "ppdev:/dev/parport1",
         "INPOUT32_DEVICE=ppdev:/dev/parport1 xvfb-run -a botones\n"},
        {"/opt/my panels/efecto", "sim:/tmp/it's $HOME",
         "INPOUT32_DEVICE='sim:/tmp/it'\\''s $HOME' xvfb-run -a '/opt/my panels/efecto'\n"},
        {"a=b/datos", "", "virtual screen: xvfb-run -a 'a=b/datos'\n"},
    };
    for (const auto& c : cases) {
        const std::string report =
            panel::noDisplayReport(c.command, "DISPLAY is not set", c.portSetting);
        // Searched for as a substring, so the text around the hint may change; the newline that
        // ends each hint proves that nothing follows the command on its line.
        EXPECT_NE(report.find(c.hint), std::string::npos) << report;
    }
}

}  // namespace
