// SPDX-License-Identifier: MIT
#include "panel/texts.h"

// Marks a text for Qt's lupdate under its context, as panel/values.cpp does; no Qt header is
// included here, so the marker is ours and leaves the text as it is.
#define QT_TRANSLATE_NOOP(context, text) text
#define TEXT(context, text) Text{context, QT_TRANSLATE_NOOP(context, text)}

namespace panel::texts {

const Text kActivarSalidas = TEXT("botones::Form1", "Activar Salidas");
const Text kBit = TEXT("botones::Form1", "Bit %1");
const Text kBitDescripcion =
    TEXT("botones::Form1", "Pone a 1 la línea de datos %1 mientras está pulsado");

const Text kBusDeDatos = TEXT("datos::Form1", "Bus de Datos");
const Text kValorActual = TEXT("datos::Form1", "Valor Actual");
const Text kValorAEscribir = TEXT("datos::Form1", "Valor a Escribir");
const Text kInfo = TEXT("datos::Form1", "Info");
const Text kEstadoDelBus = TEXT("datos::Form1", "Estado Del Bus De Datos");
const Text kValorActualDescripcion =
    TEXT("datos::Form1", "Valor Actual del bus de datos, leído del puerto");
const Text kValorAEscribirDescripcion =
    TEXT("datos::Form1", "Un número entero de 0 a 255, que se escribe en el puerto cada 20 ms");
const Text kInformacionDelBus = TEXT("datos::Form1", "Informacion del Bus de Datos");
const Text kErrorAlEscribir = TEXT("datos::Form1", "Error al escribir En El Puerto");
const Text kDatoNoValido = TEXT("datos::Form1", "El Dato no es Valido");
const Text kBusLinea1 = TEXT("datos::Form1", "En este bus se pueden usar lo bits 0,1,2,3,4,5,6,7");
const Text kBusLinea2 =
    TEXT("datos::Form1", "*Este bus puede ser configurado como Entrada o Salida");

const Text kVelocidad = TEXT("efecto::Form1", "Velocidad");
const Text kEfecto = TEXT("efecto::Form1", "Efecto");
const Text kVelocidadDescripcion =
    TEXT("efecto::Form1",
         "Pausa entre dos pasos, en por ciento de la más larga: 0 la más corta, 100 la más "
         "larga");
const Text kEscogerSecuencia = TEXT("efecto::Form1", "Escoger Secuencia");
const Text kRotarDerecha = TEXT("efecto::Form1", "Rotar a la &Derecha");
const Text kRotarIzquierda = TEXT("efecto::Form1", "Rotar a la &Izquierda");

const Text kLuzEncendida = TEXT("panel::Lamp", "Luz del bit %1: encendida");
const Text kLuzApagada = TEXT("panel::Lamp", "Luz del bit %1: apagada");
const Text kInformacion = TEXT("panel::PanelWindow", "&Informacion");
const Text kSalir = TEXT("panel::PanelWindow", "&Salir");

}  // namespace panel::texts
