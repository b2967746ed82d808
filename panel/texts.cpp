// SPDX-License-Identifier: MIT
#include "panel/texts.h"

// Marks a text for Qt's lupdate under its context, as panel/values.cpp does; no Qt header is
// included here, so the marker is ours and leaves the text as it is.
#define QT_TRANSLATE_NOOP(context, text) text

namespace panel::texts {

const Text kActivarSalidas = {"botones::Form1",
                              QT_TRANSLATE_NOOP("botones::Form1", "Activar Salidas")};
const Text kBit = {"botones::Form1", QT_TRANSLATE_NOOP("botones::Form1", "Bit %1")};
const Text kBitDescripcion = {
    "botones::Form1",
    QT_TRANSLATE_NOOP("botones::Form1", "Pone a 1 la línea de datos %1 mientras está pulsado")};

const Text kBusDeDatos = {"datos::Form1", QT_TRANSLATE_NOOP("datos::Form1", "Bus de Datos")};
const Text kValorActual = {"datos::Form1", QT_TRANSLATE_NOOP("datos::Form1", "Valor Actual")};
const Text kValorAEscribir = {"datos::Form1",
                              QT_TRANSLATE_NOOP("datos::Form1", "Valor a Escribir")};
const Text kInfo = {"datos::Form1", QT_TRANSLATE_NOOP("datos::Form1", "Info")};
const Text kEstadoDelBus = {"datos::Form1",
                            QT_TRANSLATE_NOOP("datos::Form1", "Estado Del Bus De Datos")};
const Text kValorActualDescripcion = {
    "datos::Form1",
    QT_TRANSLATE_NOOP("datos::Form1", "Valor Actual del bus de datos, leído del puerto")};
const Text kValorAEscribirDescripcion = {
    "datos::Form1",
    QT_TRANSLATE_NOOP("datos::Form1",
                      "Un número entero de 0 a 255, que se escribe en el puerto cada 20 ms")};
const Text kInformacionDelBus = {"datos::Form1",
                                 QT_TRANSLATE_NOOP("datos::Form1", "Informacion del Bus de Datos")};
const Text kErrorAlEscribir = {"datos::Form1",
                               QT_TRANSLATE_NOOP("datos::Form1", "Error al escribir En El Puerto")};
const Text kDatoNoValido = {"datos::Form1",
                            QT_TRANSLATE_NOOP("datos::Form1", "El Dato no es Valido")};
const Text kBusLinea1 = {
    "datos::Form1",
    QT_TRANSLATE_NOOP("datos::Form1", "En este bus se pueden usar lo bits 0,1,2,3,4,5,6,7")};
const Text kBusLinea2 = {
    "datos::Form1",
    QT_TRANSLATE_NOOP("datos::Form1", "*Este bus puede ser configurado como Entrada o Salida")};

const Text kVelocidad = {"efecto::Form1", QT_TRANSLATE_NOOP("efecto::Form1", "Velocidad")};
const Text kEfecto = {"efecto::Form1", QT_TRANSLATE_NOOP("efecto::Form1", "Efecto")};
const Text kVelocidadDescripcion = {
    "efecto::Form1",
    QT_TRANSLATE_NOOP(
        "efecto::Form1",
        "Pausa entre dos pasos, en por ciento de la más larga: 0 la más corta, 100 la más "
        "larga")};
const Text kEscogerSecuencia = {"efecto::Form1",
                                QT_TRANSLATE_NOOP("efecto::Form1", "Escoger Secuencia")};
const Text kRotarDerecha = {"efecto::Form1",
                            QT_TRANSLATE_NOOP("efecto::Form1", "Rotar a la &Derecha")};
const Text kRotarIzquierda = {"efecto::Form1",
                              QT_TRANSLATE_NOOP("efecto::Form1", "Rotar a la &Izquierda")};

const Text kLuzEncendida = {"panel::Lamp",
                            QT_TRANSLATE_NOOP("panel::Lamp", "Luz del bit %1: encendida")};
const Text kLuzApagada = {"panel::Lamp",
                          QT_TRANSLATE_NOOP("panel::Lamp", "Luz del bit %1: apagada")};
const Text kInformacion = {"panel::PanelWindow",
                           QT_TRANSLATE_NOOP("panel::PanelWindow", "&Informacion")};
const Text kSalir = {"panel::PanelWindow", QT_TRANSLATE_NOOP("panel::PanelWindow", "&Salir")};

const Text kPaneles = {"web", QT_TRANSLATE_NOOP("web", "Paneles del puerto paralelo")};
const Text kPanelTerminado = {
    "web", QT_TRANSLATE_NOOP("web", "Este panel ha terminado y ha dejado el puerto a 0.")};
const Text kMuchasSecuencias = {
    "web", QT_TRANSLATE_NOOP("web",
                             "Ya hay %1 secuencias en marcha, las que el servidor admite: termine "
                             "otra página de efecto y vuelva a escoger.")};
const Text kMuchasPaginas = {
    "web", QT_TRANSLATE_NOOP("web",
                             "Ya hay %1 paneles abiertos, los que el servidor admite: cierre otro "
                             "y vuelva a cargar esta página.")};

}  // namespace panel::texts
