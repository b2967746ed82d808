// SPDX-License-Identifier: MIT
// The modal message boxes of the programs, shown through a presenter that tests replace.
#pragma once

#include <QString>

class QWidget;

namespace panel {

// Shows the modal message boxes of the programs; tests install one that records them.
class MessagePresenter {
public:
    enum class Icon { Information, Critical };
    virtual ~MessagePresenter() = default;
    // Shows a box with one OK button and returns when the user has closed it. Lines in text are
    // separated by a carriage return.
    virtual void show(QWidget* parent, Icon icon, const QString& title, const QString& text) = 0;
};

// The presenter in use; nullptr restores the one that shows real boxes.
void setMessagePresenter(MessagePresenter* presenter);
MessagePresenter& messagePresenter();

}  // namespace panel
