#include <QApplication>
#include <cstdlib>

#include "form1.h"
#include "privileges.h"

int main(int argc, char* argv[]) {
    if (panel::refuseRaisedPrivileges("botones")) return EXIT_FAILURE;
    QApplication application(argc, argv);
    botones::Form1 window;
    return panel::runProgram(window);
}
