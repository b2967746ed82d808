// SPDX-License-Identifier: MIT
// The windows' language. Their own texts are Spanish; an English translation (Qt Linguist's
// panel/i18n/puerto-paralelo_LANG.ts, built into the programs) replaces them where the user's
// languages ask for English before Spanish.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace panel {

// Installs in the application the translation of the first of uiLanguages (as QLocale names
// them, most wanted first: QLocale::system().uiLanguages()) that the programs carry, stopping at
// Spanish; returns that language's code ("en"), or "es" when the texts stay as they are (no
// language asked for that the programs carry, or "C"). A translation installed by an earlier
// call is removed first.
QString installTranslation(const QStringList& uiLanguages);

// A text of the window table (panel/values.h) in the installed language.
QString tableText(const char* text);
// The same as a Translate for the table's messages.
std::string translated(const char* text);

}  // namespace panel
