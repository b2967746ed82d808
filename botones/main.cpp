#include <QApplication>

#include "form1.h"
#include "privileges.h"

int main(int argc, char* argv[]) {
    panel::refuseRaisedPrivileges("botones");
    QApplication application(argc, argv);
    botones::Form1 window;
    return panel::runProgram(window);
}
