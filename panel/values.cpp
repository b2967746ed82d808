#include "panel/values.h"

#ifndef PANEL_CONTACT_EMAIL
#define PANEL_CONTACT_EMAIL "contacto@example.org"
#endif

namespace panel {

namespace {

const WindowValues kBotones{
    .program = "botones",
    .caption = "Control Del Puerto Paralelo: Botones",
    .clientWidthTwips = 7470,
    .clientHeightTwips = 3285,
    .ownIcon = true,
    .menu = MenuValues{"mnprog", "Programa", "mnxx"},
    .lampArrayName = "Shape2",
    .lampSizeTwips = 375,
    .timerIntervalMs = 1,
    .lit = kBlue,
    .infoFirstLine = "",
    .exitStyle = ExitStyle::ThroughClose,
};

const WindowValues kDatos{
    .program = "datos",
    .caption = "Control del puerto paraleo: Datos",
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
    .caption = "Control del puerto paralelo: Efecto",
    .clientWidthTwips = 6945,
    .clientHeightTwips = 6195,
    .ownIcon = false,
    .menu = MenuValues{"mnmain", "&Programa", "mncc"},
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

const char* contactAddress() { return PANEL_CONTACT_EMAIL; }

std::string informationText(Program program) {
    return std::string(windowValues(program).infoFirstLine) + '\r' + "Para otros proyectos " +
           contactAddress();
}

std::string failureText(Failure failure, const std::string& reason) {
    const char* const headline =
        failure == Failure::Port
            ? "No se puede usar el puerto paralelo.\r"
              "Compruebe que el puerto existe y que tiene permiso para usarlo, o pruebe el "
              "puerto simulado con INPOUT32_DEVICE=sim."
            : "El programa ha encontrado un error y debe cerrarse.";
    return std::string(headline) + "\r\rDetalle: " + reason;
}

}  // namespace panel
