// SPDX-License-Identifier: MIT
#include "datos/form1.h"

#include <QScopedValueRollback>

#include "datos/numero.h"
#include "panel/messages.h"
#include "panel/texts.h"
#include "panel/translation.h"
#include "port/inpout.h"

namespace datos {

using panel::text;
using namespace panel::texts;

Form1::Form1(QWidget* parent)
    : PanelWindow(panel::Program::Datos, parent),
      Frame1(new QGroupBox(clientArea())),
      Label1(new QLabel(Frame1)),
      leerdatos(new QLabel(Frame1)),
      Label2(new QLabel(Frame1)),
      escribirdatos(new QLineEdit(Frame1)),
      Command8(new QPushButton(Frame1)),
      Frame5(new QGroupBox(clientArea())),
      Command1(new QPushButton(clientArea())),
      Command4(new QPushButton(clientArea())) {
    const QFont plain = panel::dialogFont();

    using panel::design;
    using panel::twips;
    design(Frame1, "Frame1", text(kBusDeDatos), twips(480, 240, 2775, 2535));
    Frame1->setFont(panel::designFont(12, true));
    design(Label1, "Label1", text(kValorActual), twips(360, 600, 975, 255));
    design(leerdatos, "leerdatos", QStringLiteral(" "), twips(1560, 600, 735, 375));
    leerdatos->setFrameStyle(QFrame::Box | QFrame::Plain);
    leerdatos->setAlignment(Qt::AlignCenter);
    design(Label2, "Label2", text(kValorAEscribir), twips(360, 1320, 1095, 375));
    escribirdatos->setMaxLength(4);
    design(escribirdatos, "escribirdatos", QStringLiteral(" "), twips(1560, 1320, 735, 285));
    escribirdatos->setAlignment(Qt::AlignCenter);
    design(Command8, "Command8", text(kInfo), twips(480, 1800, 855, 375));

    design(Frame5, "Frame5", text(kEstadoDelBus), twips(480, 2880, 3495, 1095));
    Frame5->setFont(panel::designFont(8.25, true));
    // Bit 7 leftmost, bit 0 rightmost.
    createLamps(Frame5, [](int n) { return std::pair{2880 - 360 * n, 480}; });

    design(Command1, "Command1", informationCaption(), twips(600, 4200, 1095, 375));
    design(Command4, "Command4", exitCaption(), twips(600, 4680, 855, 375));

    for (QWidget* control : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(leerdatos),
                             static_cast<QWidget*>(Label2), static_cast<QWidget*>(escribirdatos),
                             static_cast<QWidget*>(Command8), static_cast<QWidget*>(Command1),
                             static_cast<QWidget*>(Command4)})
        control->setFont(plain);
    // Label2 is two lines high: its caption wraps at a word boundary.
    Label2->setWordWrap(true);

    // What assistive technology says of the two numbers: the labels name them, the descriptions
    // give what they are and the limits of the one typed.
    Label1->setBuddy(leerdatos);
    leerdatos->setAccessibleDescription(text(kValorActualDescripcion));
    Label2->setBuddy(escribirdatos);
    escribirdatos->setAccessibleName(Label2->text());
    escribirdatos->setAccessibleDescription(text(kValorAEscribirDescripcion));
    Command8->setAccessibleDescription(text(kInformacionDelBus));

    connect(Command8, &QPushButton::clicked, this, &Form1::showBusInformation);
    connect(Command1, &QPushButton::clicked, this, &Form1::showInformation);
    connect(Command4, &QPushButton::clicked, this, &Form1::exitProgram);
}

void Form1::tick() {
    if (refusing_) return;

    const std::int16_t leido = inpout::Inp32(puerto);
    leerdatos->setText(QString::number(inpout::Inp32(puerto)));

    if (isRefused(numericValue(escribirdatos->text().toStdString()))) {
        {
            const QScopedValueRollback open(refusing_, true);
            panel::messagePresenter().show(this, panel::MessagePresenter::Icon::Critical,
                                           text(kErrorAlEscribir), text(kDatoNoValido));
        }
        if (ended()) return;  // the window was closed while the message was open
        escribirdatos->setText(QString());
    }

    // An emptied text is 0, which is never refused.
    inpout::Out32(puerto, writtenValue(escribirdatos->text().toStdString()).value_or(0));
    panel::paint(lamps(), leido, panel::toColor(values().lit));
}

void Form1::showBusInformation() {
    if (ended()) return;
    panel::messagePresenter().show(this, panel::MessagePresenter::Icon::Information,
                                   text(kInformacionDelBus),
                                   text(kBusLinea1) + QLatin1Char('\r') + text(kBusLinea2));
}

}  // namespace datos
