// SPDX-License-Identifier: MIT
#include "panel/translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

namespace panel {

namespace {

// Where the build puts the compiled translations (panel/CMakeLists.txt).
const QString kFolder = QStringLiteral(":/i18n/");
const QString kPrefix = QStringLiteral("puerto-paralelo_");

QString fileOf(const QString& language) {
    return kFolder + kPrefix + language + QStringLiteral(".qm");
}

QString translatedBy(const char* context, const char* source, const QTranslator* translation) {
    if (translation) {
        const QString found = translation->translate(context, source);
        if (!found.isEmpty()) return found;
    }
    return QString::fromUtf8(source);
}

}  // namespace

QString chosenLanguage(const QStringList& uiLanguages) {
    for (const QString& name : uiLanguages) {
        const QLocale::Language language = QLocale(name).language();
        if (language == QLocale::Spanish) break;
        if (language == QLocale::C || language == QLocale::AnyLanguage) continue;
        const QString code = QLocale::languageToCode(language);
        if (QFile::exists(fileOf(code))) return code;
    }
    return QStringLiteral("es");
}

std::unique_ptr<QTranslator> loadTranslation(const QString& language) {
    if (language == QLatin1String("es")) return nullptr;
    auto translation = std::make_unique<QTranslator>();
    if (!translation->load(fileOf(language))) return nullptr;
    return translation;
}

QString installTranslation(const QStringList& uiLanguages) {
    static std::unique_ptr<QTranslator> installed;
    if (installed) QCoreApplication::removeTranslator(installed.get());
    const QString code = chosenLanguage(uiLanguages);
    installed = loadTranslation(code);
    if (!installed) return QStringLiteral("es");
    QCoreApplication::installTranslator(installed.get());
    return code;
}

QString text(const Text& text) { return QCoreApplication::translate(text.context, text.source); }

QString text(const Text& text, const QTranslator* translation) {
    return translatedBy(text.context, text.source, translation);
}

QString tableText(const char* text) { return QCoreApplication::translate("panel", text); }

QString tableText(const char* text, const QTranslator* translation) {
    return translatedBy("panel", text, translation);
}

std::string translated(const char* text) { return tableText(text).toStdString(); }

}  // namespace panel
