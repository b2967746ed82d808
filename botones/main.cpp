#include <QApplication>

#include "display.h"
#include "form1.h"

int main(int argc, char* argv[]) {
    if (!panel::requireDisplay(argc, argv)) return 1;
    QApplication application(argc, argv);
    botones::Form1 window;
    return panel::runProgram(window);
}
