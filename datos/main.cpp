#include <QApplication>

#include "form1.h"
#include "privileges.h"

int main(int argc, char* argv[]) {
    panel::refuseRaisedPrivileges("datos");
    QApplication application(argc, argv);
    datos::Form1 window;
    return panel::runProgram(window);
}
