// SPDX-License-Identifier: MIT
// The pages of parport web as HTML, in a language: the start page, and each panel with the
// window's captions, texts and accessible names (panel/texts.h, panel/values.h). What a page does
// is in page/page.js, how it looks in page/page.css; both are served from the program's
// resources.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTranslator>
#include <optional>

#include "panel/values.h"

namespace web {

// The program a page's path names ("/botones"), or nothing.
std::optional<panel::Program> programOfPath(const QString& path);
// A program's name as in its path and on the command line ("botones").
QString programName(panel::Program program);

// The start page, linking each panel by name. translation: nullptr for Spanish.
QByteArray startPage(const QTranslator* translation, const QString& language);
// A panel's page.
QByteArray panelPage(panel::Program program, const QTranslator* translation,
                     const QString& language);
// The style sheet for a panel's lamps: their lit colour, from the window table.
QByteArray lampStyle(panel::Program program);

// A caption with its access key marked by '&' ("&Salir"): the text without the mark, and the
// key in lower case ('s'), or no key.
struct Caption {
    QString text;
    QString key;
};
Caption accessCaption(const QString& caption);

}  // namespace web
