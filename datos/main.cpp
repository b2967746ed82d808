#include <QApplication>

#include "form1.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    datos::Form1 window;
    return panel::runProgram(window);
}
