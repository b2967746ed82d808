#include <QApplication>

#include "display.h"
#include "form1.h"
#include "privileges.h"

int main(int argc, char* argv[]) {
    panel::refuseRaisedPrivileges("datos");
    if (!panel::requireDisplay(argc, argv)) return 1;
    QApplication application(argc, argv);
    datos::Form1 window;
    return panel::runProgram(window);
}
