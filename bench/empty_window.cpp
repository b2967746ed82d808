// SPDX-License-Identifier: MIT
// The references for the panels' start-up, built as they are: an empty Qt main window, and with
// --text the same window showing a menu bar and one label, the least a window with text costs
// (the font database, the fonts and the text layout, which the empty window never loads).
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <cstring>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("empty"));
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        window.menuBar()->addMenu(QStringLiteral("Programa"))->addAction(QStringLiteral("Salir"));
        window.setCentralWidget(new QLabel(QStringLiteral("Valor Actual")));
    }
    window.show();
    return QApplication::exec();
}
