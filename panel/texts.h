// SPDX-License-Identifier: MIT
// The windows' own texts, in Spanish, each with the translation context it is found under in
// panel/i18n/*.ts (the window class that shows it): one place for the desktop windows and the
// pages that parport web serves. Plain C++, no Qt: a text is turned into the user's language by
// panel::text() (panel/translation.h) or by a translator chosen for a browser.
#pragma once

namespace panel {

struct Text {
    const char* context;  // the translation context ("botones::Form1")
    const char* source;   // the Spanish text; "%1" where a number goes
};

namespace texts {

// botones
extern const Text kActivarSalidas;  // the buttons' frame
extern const Text kBit;             // a button's caption, "Bit %1"
extern const Text kBitDescripcion;  // what a button does

// datos
extern const Text kBusDeDatos;
extern const Text kValorActual;
extern const Text kValorAEscribir;
extern const Text kInfo;
extern const Text kEstadoDelBus;
extern const Text kValorActualDescripcion;
extern const Text kValorAEscribirDescripcion;
extern const Text kInformacionDelBus;  // the title of Info's message, and Info's description
extern const Text kErrorAlEscribir;    // the title of the refusal
extern const Text kDatoNoValido;       // the refusal
extern const Text kBusLinea1;          // Info's message, first line
extern const Text kBusLinea2;          // and second line

// efecto
extern const Text kVelocidad;
extern const Text kEfecto;
extern const Text kVelocidadDescripcion;
extern const Text kEscogerSecuencia;
extern const Text kRotarDerecha;
extern const Text kRotarIzquierda;

// every window
extern const Text kLuzEncendida;  // a lamp's accessible name, "Luz del bit %1: encendida"
extern const Text kLuzApagada;
extern const Text kInformacion;  // the information command, "&Informacion"
extern const Text kSalir;        // the exit command, "&Salir"

// the pages of parport web
extern const Text kPaneles;           // the start page's heading
extern const Text kPanelTerminado;    // a page whose panel has ended
extern const Text kMuchasSecuencias;  // a sequence refused: "%1" the most that may run at once
extern const Text kMuchasPaginas;     // a page refused: "%1" the most that may be open at once

}  // namespace texts
}  // namespace panel
