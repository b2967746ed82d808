#include <QApplication>
#include <cstdlib>

#include "form1.h"
#include "privileges.h"

int main(int argc, char* argv[]) {
    if (panel::refuseRaisedPrivileges("datos")) return EXIT_FAILURE;
    QApplication application(argc, argv);
    datos::Form1 window;
    return panel::runProgram(window);
}
