// SPDX-License-Identifier: MIT
#include "panel/values.h"

#ifndef PANEL_CONTACT_EMAIL
#define PANEL_CONTACT_EMAIL "contacto@example.org"
#endif

// Marks a text for Qt's lupdate, which collects the texts marked so into the translations
// (context "panel"); the windows translate them when they show them. No Qt header is included
// here, so the marker is ours: it leaves the text as it is.
#define QT_TRANSLATE_NOOP(context, text) text

namespace panel {

const char* const kInformationTitle = QT_TRANSLATE_NOOP("panel", "Puerto Paralelo");

namespace {

const WindowValues kBotones{
    .program = "botones",
    .summary =
        "eight toggle buttons, one per data line of the parallel port, and\n"
        "eight lamps that show the data register as read back.",
    .caption = QT_TRANSLATE_NOOP("panel", "Control Del Puerto Paralelo: Botones"),
    .clientWidthTwips = 7470,
    .clientHeightTwips = 3285,
    .ownIcon = true,
    .menu = MenuValues{"mnprog", QT_TRANSLATE_NOOP("panel", "Programa"), "mnxx"},
    .lampArrayName = "Shape2",
    .lampSizeTwips = 375,
    .timerIntervalMs = 1,
    .lit = kBlue,
    .infoFirstLine = "",
    .exitStyle = ExitStyle::ThroughClose,
};

const WindowValues kDatos{
    .program = "datos",
    .summary =
        "a number from 0 to 255, written to the data lines of the parallel port\n"
        "every 20 ms and read back as a number and as eight lamps.",
    .caption = QT_TRANSLATE_NOOP("panel", "Control del puerto paraleo: Datos"),
    .clientWidthTwips = 4530,
    .clientHeightTwips = 5565,
    .ownIcon = true,
    .menu = std::nullopt,
    .lampArrayName = "Shape1",
    .lampSizeTwips = 255,
    .timerIntervalMs = 20,
    .lit = kRed,
    .infoFirstLine = " ",
    .exitStyle = ExitStyle::AtOnce,
};

const WindowValues kEfecto{
    .program = "efecto",
    .summary =
        "a light chaser, one lit bit walking across the data lines of the\n"
        "parallel port at the speed of a slider.",
    .caption = QT_TRANSLATE_NOOP("panel", "Control del puerto paralelo: Efecto"),
    .clientWidthTwips = 6945,
    .clientHeightTwips = 6195,
    .ownIcon = false,
    .menu = MenuValues{"mnmain", QT_TRANSLATE_NOOP("panel", "&Programa"), "mncc"},
    .lampArrayName = "Shape1",
    .lampSizeTwips = 255,
    .timerIntervalMs = 25,
    .lit = kBlue,
    .infoFirstLine = "",
    .exitStyle = ExitStyle::AtOnce,
};

}  // namespace

const WindowValues& windowValues(Program program) {
    switch (program) {
        case Program::Botones:
            return kBotones;
        case Program::Datos:
            return kDatos;
        case Program::Efecto:
            break;
    }
    return kEfecto;
}

std::string helpDescription(Program program) {
    const WindowValues& values = windowValues(program);
    return std::string(values.program) + ": " + values.summary +
           "\n\nThe environment variable INPOUT32_DEVICE chooses the port: unset or auto, the\n"
           "real parallel port; sim, a simulated port in a file of your own; " +
           values.program + "(1)\nlists every value.";
}

const char* contactAddress() { return PANEL_CONTACT_EMAIL; }

std::string informationText(Program program, Translate inLanguage) {
    return std::string(windowValues(program).infoFirstLine) + '\r' +
           inLanguage(QT_TRANSLATE_NOOP("panel", "Para otros proyectos ")) + contactAddress();
}

std::string failureText(Failure failure, const std::string& reason, Translate inLanguage) {
    const char* const headline =
        failure == Failure::Port
            ? QT_TRANSLATE_NOOP("panel",
                                "No se puede usar el puerto paralelo.\r"
                                "Compruebe que el puerto existe y que tiene permiso para usarlo, "
                                "o pruebe el puerto simulado con INPOUT32_DEVICE=sim.")
            : QT_TRANSLATE_NOOP("panel", "El programa ha encontrado un error y debe cerrarse.");
    return inLanguage(headline) + "\r\r" + inLanguage(QT_TRANSLATE_NOOP("panel", "Detalle: ")) +
           reason;
}

}  // namespace panel
