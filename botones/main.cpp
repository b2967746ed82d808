#include <QApplication>

#include "botones/form1.h"
#include "panel/display.h"
#include "panel/privileges.h"
#include "panel/run.h"

int main(int argc, char* argv[]) {
    panel::refuseRaisedPrivileges("botones");
    if (!panel::requireDisplay(argc, argv)) return 1;
    QApplication application(argc, argv);
    botones::Form1 window;
    return panel::runProgram(window);
}
