// SPDX-License-Identifier: MIT
#include "panel/messages.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace panel {

namespace {

// Without a display (the offscreen and minimal platforms) nobody could see or close a box, so
// none is shown; a failure has already gone to standard error.
bool hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

class BoxPresenter final : public MessagePresenter {
public:
    void show(QWidget* parent, Icon icon, const QString& title, const QString& text) override {
        if (!hasDisplay()) return;
        QString lines = text;
        lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QMessageBox box(icon == Icon::Critical ? QMessageBox::Critical : QMessageBox::Information,
                        title, lines, QMessageBox::Ok, parent);
        box.exec();
    }
};

MessagePresenter* installedPresenter = nullptr;

}  // namespace

void setMessagePresenter(MessagePresenter* presenter) { installedPresenter = presenter; }

MessagePresenter& messagePresenter() {
    static BoxPresenter boxes;
    return installedPresenter ? *installedPresenter : boxes;
}

}  // namespace panel
