// SPDX-License-Identifier: MIT
// What the three panel windows share, as plain values: the table of per-window settings, the
// twip geometry, the lamp states of a register value and the text of the information message.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace panel {

enum class Program { Botones, Datos, Efecto };

// A lamp's lit colour; an unlit lamp is white.
struct Rgb {
    std::uint8_t red, green, blue;
};

inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kRed{255, 0, 0};

// How the exit command ends the program.
enum class ExitStyle {
    ThroughClose,  // write 0, close the window (whose close step writes 0 again), end
    AtOnce,        // write 0 and end there and then; the close step does not run
};

struct MenuValues {
    const char* name;           // object name of the top-level menu
    const char* caption;        // its caption; '&' marks the access key
    const char* separatorName;  // object name of the separator between the two items
};

struct WindowValues {
    const char* program;   // the program's name, as on the command line
    const char* summary;   // what it is, in English, for --help (lines of at most 80 columns)
    const char* caption;   // the window's caption
    int clientWidthTwips;  // client area, inside border, caption and menu bar
    int clientHeightTwips;
    bool ownIcon;  // false: the platform's default icon
    std::optional<MenuValues> menu;
    const char* lampArrayName;  // object name of the lamp row
    int lampSizeTwips;
    int timerIntervalMs;
    Rgb lit;                    // colour of a lamp whose bit is set
    const char* infoFirstLine;  // first line of the information message
    ExitStyle exitStyle;
};

const WindowValues& windowValues(Program program);

inline constexpr int kTwipsPerPixel = 15;

// Twips to device-independent pixels (96 dots per inch), rounded to nearest.
constexpr int twipsToPixels(int twips) {
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

// Whether lamp n (bit n, weight 2^n) is lit for a register value. Bits above 7 are not looked at.
constexpr std::array<bool, 8> lampStates(std::int16_t value) {
    std::array<bool, 8> lit{};
    for (int n = 7; n >= 0; --n) lit[static_cast<std::size_t>(n)] = (value & (1 << n)) != 0;
    return lit;
}

// Turns a text of this table into the user's language. The texts are Spanish; the windows pass
// their translator (panel/translation.h), and the default leaves a text as it is.
using Translate = std::function<std::string(const char* text)>;
inline std::string untranslated(const char* text) { return text; }

// The information message: the window's first line, a carriage return, then
// "Para otros proyectos " and the contact address. Built afresh at each call.
std::string informationText(Program program, Translate inLanguage = untranslated);
extern const char* const kInformationTitle;  // "Puerto Paralelo"

// The description that --help prints: what the program is and how to choose its port, in lines
// of at most 80 columns.
std::string helpDescription(Program program);

// The contact address in the information message, chosen when the program is built.
const char* contactAddress();

// What made a program end with a failure report.
enum class Failure {
    Port,   // the port library could not be bound, or could not reach the port
    Other,  // anything else
};

// The text of the box that reports a failure: a short headline and what to try, in the windows'
// language, then a blank line and the technical reason as the standard error shows it. Lines are
// separated by a carriage return.
std::string failureText(Failure failure, const std::string& reason,
                        Translate inLanguage = untranslated);

}  // namespace panel
