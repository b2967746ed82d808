// SPDX-License-Identifier: MIT
#include "panel/commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <string>

#include "errorline.h"
#include "panel_version.h"

namespace panel {

namespace {

// The options every panel takes. Qt's own options are one dash and a word (-platform), so a word
// after one dash is read as one option, never as a row of one-letter ones.
struct PanelOptions {
    explicit PanelOptions(Program program) {
        QCoreApplication::setApplicationName(QString::fromUtf8(windowValues(program).program));
        QCoreApplication::setApplicationVersion(QStringLiteral(PANEL_VERSION));
        parser.setApplicationDescription(QString::fromStdString(helpDescription(program)));
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addHelpOption();
        parser.addVersionOption();
    }
    QCommandLineParser parser;
};

}  // namespace

void answerInformationOptions(int argc, char* argv[], Program program) {
    PanelOptions options(program);
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // Options of Qt's own are unknown here and left for later: only these two are looked for.
    options.parser.parse(arguments);
    const bool version = options.parser.isSet(QStringLiteral("version"));
    if (!version && !options.parser.isSet(QStringLiteral("help"))) return;
    // An application object without a display, for the program's name in the usage line; Qt
    // prints the answer (in a message box on Windows when no console is attached) and exits.
    QCoreApplication application(argc, argv);
    if (version) options.parser.showVersion();
    options.parser.showHelp(0);
}

bool acceptCommandLine(const QCoreApplication& application, Program program) {
    PanelOptions options(program);
    // Ends the process for --help-all (status 0) and for an unknown option (status 1).
    options.parser.process(application);
    const QStringList extra = options.parser.positionalArguments();
    if (extra.isEmpty()) return true;
    const std::string name = windowValues(program).program;
    portlib::printLine(name, "unexpected argument '" + extra.first().toLocal8Bit().toStdString() +
                                 "': " + name + " takes options only (" + name + " --help)");
    return false;
}

}  // namespace panel
