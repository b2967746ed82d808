// SPDX-License-Identifier: MIT
// Records the message boxes a window asks for instead of showing them (installed with
// InstalledPresenter, support/windowtest.h), so no test ever waits on a modal box. An optional
// action runs "while the box is open".
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "panel/messages.h"

namespace testing_support {

struct ShownMessage {
    panel::MessagePresenter::Icon icon;
    QString title;
    QString text;
};

class RecordingPresenter final : public panel::MessagePresenter {
public:
    RecordingPresenter() = default;
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    void show(QWidget*, Icon icon, const QString& title, const QString& text) override {
        shown.push_back({icon, title, text});
        if (whileOpen) whileOpen();
    }

    std::vector<ShownMessage> shown;
    std::function<void()> whileOpen;
};

}  // namespace testing_support
