// SPDX-License-Identifier: MIT
// The window of datos: a typed number written to the port on every tick, refused above 255, and
// the register as read back, as a number and on eight red lamps.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "panel/window.h"

namespace datos {

class Form1 : public panel::PanelWindow {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);

    // The note on the data bus, built afresh.
    void showBusInformation();

    QGroupBox* Frame1;
    QLabel* Label1;
    QLabel* leerdatos;  // the register as read back
    QLabel* Label2;
    QLineEdit* escribirdatos;  // the number to write, read afresh at every tick
    QPushButton* Command8;
    QGroupBox* Frame5;
    QPushButton* Command1;
    QPushButton* Command4;

protected:
    // Reads the port twice (the first read for the lamps, the second for leerdatos), refuses a
    // number that is out of range, writes the number in escribirdatos, paints the lamps.
    void tick() override;

private:
    // True while the error message is open: a tick that runs meanwhile is dropped, so that there
    // is never a second box and the refused number is never written. (Qt itself holds back
    // Timer1 while its own handler runs; this keeps the rule for any other caller too.)
    bool refusing_ = false;
};

}  // namespace datos
