#include <QApplication>

#include "form1.h"
#include "privileges.h"

int main(int argc, char* argv[]) {
    panel::refuseRaisedPrivileges("efecto");
    QApplication application(argc, argv);
    efecto::Form1 window;
    return panel::runProgram(window);
}
