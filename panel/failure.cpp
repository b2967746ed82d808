// SPDX-License-Identifier: MIT
#include "panel/failure.h"

#include <QString>
#include <cstdio>

#include "panel/messages.h"

namespace panel {

void reportFailure(QWidget* parent, const WindowValues& values, Failure failure,
                   const char* reason) {
    std::fprintf(stderr, "%s: %s\n", values.program, reason);
    std::fflush(stderr);
    messagePresenter().show(parent, MessagePresenter::Icon::Critical,
                            QString::fromUtf8(values.caption),
                            QString::fromStdString(failureText(failure, reason)));
}

}  // namespace panel
