// SPDX-License-Identifier: MIT
#include "panel/failure.h"

#include <QString>

#include "errorline.h"
#include "panel/messages.h"
#include "panel/translation.h"

namespace panel {

void reportFailure(QWidget* parent, const WindowValues& values, Failure failure,
                   const char* reason) {
    portlib::printLine(values.program, reason);
    messagePresenter().show(parent, MessagePresenter::Icon::Critical, tableText(values.caption),
                            QString::fromStdString(failureText(failure, reason, translated)));
}

}  // namespace panel
