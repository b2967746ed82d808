// SPDX-License-Identifier: MIT
#include "panel/translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTranslator>

namespace panel {

namespace {

// Where the build puts the compiled translations (panel/CMakeLists.txt).
const QString kFolder = QStringLiteral(":/i18n/");
const QString kPrefix = QStringLiteral("puerto-paralelo_");

}  // namespace

QString installTranslation(const QStringList& uiLanguages) {
    static QTranslator translator;
    QCoreApplication::removeTranslator(&translator);
    for (const QString& name : uiLanguages) {
        const QLocale::Language language = QLocale(name).language();
        if (language == QLocale::Spanish) break;
        if (language == QLocale::C || language == QLocale::AnyLanguage) continue;
        const QString code = QLocale::languageToCode(language);
        const QString file = kFolder + kPrefix + code + QStringLiteral(".qm");
        if (QFile::exists(file) && translator.load(file)) {
            QCoreApplication::installTranslator(&translator);
            return code;
        }
    }
    return QStringLiteral("es");
}

QString tableText(const char* text) { return QCoreApplication::translate("panel", text); }

std::string translated(const char* text) { return tableText(text).toStdString(); }

}  // namespace panel
