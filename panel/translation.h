// SPDX-License-Identifier: MIT
// The windows' language. Their own texts are Spanish; an English translation (Qt Linguist's
// panel/i18n/puerto-paralelo_LANG.ts, built into the programs) replaces them where the user's
// languages ask for English before Spanish. Qt Core alone: the web pages take their texts from
// here too.
#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <string>

#include "panel/texts.h"

namespace panel {

// The code ("en") of the first of uiLanguages (as QLocale names them, most wanted first) that
// the programs carry a translation for, stopping at Spanish; "es" when the texts stay as they
// are (no language asked for that the programs carry, or "C").
QString chosenLanguage(const QStringList& uiLanguages);

// The translation into language (a code chosenLanguage gives); nullptr for "es", the texts'
// own language, or a language the programs do not carry.
std::unique_ptr<QTranslator> loadTranslation(const QString& language);

// Installs in the application the translation of chosenLanguage(uiLanguages)
// (QLocale::system().uiLanguages() for the windows) and returns its code. A translation
// installed by an earlier call is removed first.
QString installTranslation(const QStringList& uiLanguages);

// One of the windows' texts in the installed language.
QString text(const Text& text);
// One of the windows' texts through translation; as it stands when that is nullptr.
QString text(const Text& text, const QTranslator* translation);

// A text of the window table (panel/values.h) in the installed language.
QString tableText(const char* text);
// The same through translation; as it stands when that is nullptr.
QString tableText(const char* text, const QTranslator* translation);
// The same as a Translate for the table's messages.
std::string translated(const char* text);

}  // namespace panel
