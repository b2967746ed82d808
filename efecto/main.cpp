#include <QApplication>

#include "efecto/form1.h"
#include "panel/display.h"
#include "panel/privileges.h"
#include "panel/run.h"

int main(int argc, char* argv[]) {
    panel::refuseRaisedPrivileges("efecto");
    if (!panel::requireDisplay(argc, argv)) return 1;
    QApplication application(argc, argv);
    efecto::Form1 window;
    return panel::runProgram(window);
}
