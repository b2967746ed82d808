// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QLocale>

#include "botones/form1.h"
#include "panel/commandline.h"
#include "panel/display.h"
#include "panel/privileges.h"
#include "panel/run.h"
#include "panel/signals.h"
#include "panel/translation.h"

int main(int argc, char* argv[]) {
    panel::ignoreBrokenPipes();
    panel::refuseRaisedPrivileges("botones");
    panel::answerInformationOptions(argc, argv, panel::Program::Botones);
    if (!panel::requireDisplay(argc, argv)) return 1;
    QApplication application(argc, argv);
    panel::installTranslation(QLocale::system().uiLanguages());
    if (!panel::acceptCommandLine(application, panel::Program::Botones)) return 1;
    botones::Form1 window;
    return panel::runProgram(window);
}
