// SPDX-License-Identifier: MIT
#include "web/pages.h"

#include <QStringList>

#include "panel/texts.h"
#include "panel/translation.h"

namespace web {

namespace {

using namespace panel::texts;
using panel::Program;

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

// An attribute's value, with the message boxes' carriage returns as line feeds.
QString attribute(const QString& text) {
    return escaped(QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

class Page {
public:
    Page(const QTranslator* translation, QString language)
        : translation_(translation), language_(std::move(language)) {}

    QString text(const panel::Text& t) const { return panel::text(t, translation_); }
    QString table(const char* t) const { return panel::tableText(t, translation_); }

    // A button whose caption may mark an access key; description, when given, is told to
    // assistive technology.
    QString button(const QString& id, const QString& caption, const QString& extra = {}) const {
        const Caption c = accessCaption(caption);
        QString html = QStringLiteral("<button type=\"button\" id=\"%1\"").arg(id);
        if (!c.key.isEmpty()) html += QStringLiteral(" accesskey=\"%1\"").arg(escaped(c.key));
        return html + extra + QLatin1Char('>') + underlined(caption) + QStringLiteral("</button>");
    }

    // Lamp n, named as the window's lamp is.
    QString lamp(const QString& prefix, int n) const {
        return QStringLiteral(
                   "<span class=\"lamp\" id=\"%1-%2\" role=\"img\" aria-label=\"%3\" "
                   "data-on=\"%4\" data-off=\"%3\"></span>")
            .arg(prefix)
            .arg(n)
            .arg(attribute(text(kLuzApagada).arg(n)), attribute(text(kLuzEncendida).arg(n)));
    }

    // The eight lamps, in the order given (bit numbers).
    QString lamps(const QString& prefix, const QList<int>& order) const {
        QString html = QStringLiteral("<div class=\"lamps\">");
        for (const int n : order) html += lamp(prefix, n);
        return html + QStringLiteral("</div>");
    }

    // The menu of a window that has one: its caption, "Informacion" and "Salir", with the
    // window's shortcuts for them, Ctrl+I and Ctrl+S.
    QString menu(const panel::MenuValues& values) const {
        const Caption c = accessCaption(table(values.caption));
        return QStringLiteral("<details class=\"menu\" id=\"%1\"><summary").arg(values.name) +
               (c.key.isEmpty() ? QString()
                                : QStringLiteral(" accesskey=\"%1\"").arg(escaped(c.key))) +
               QLatin1Char('>') + underlined(table(values.caption)) +
               QStringLiteral("</summary><div class=\"items\">") +
               button(QStringLiteral("mninfo"), text(kInformacion),
                      QStringLiteral(" aria-keyshortcuts=\"Control+I\"")) +
               button(QStringLiteral("mnexit"), text(kSalir),
                      QStringLiteral(" aria-keyshortcuts=\"Control+S\"")) +
               QStringLiteral("</div></details>");
    }

    QString document(const QString& title, const QString& bodyAttributes, const QString& body,
                     const QString& style) const {
        return QStringLiteral(
                   "<!DOCTYPE html>\n<html lang=\"%1\"><head><meta charset=\"utf-8\">"
                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                   "<title>%2</title><link rel=\"stylesheet\" href=\"/page.css\">%3"
                   "<script src=\"/page.js\" defer></script></head><body%4>%5</body></html>\n")
            .arg(language_, escaped(title), style, bodyAttributes, body);
    }

private:
    // The caption with its access key underlined, escaped.
    static QString underlined(const QString& caption) {
        const int mark = caption.indexOf(QLatin1Char('&'));
        if (mark < 0 || mark + 1 >= caption.size()) return escaped(caption);
        return escaped(caption.left(mark)) + QStringLiteral("<u>") +
               escaped(caption.mid(mark + 1, 1)) + QStringLiteral("</u>") +
               escaped(caption.mid(mark + 2));
    }

    const QTranslator* translation_;
    QString language_;
};

QString botonesBody(const Page& page) {
    QString html = QStringLiteral("<fieldset id=\"Frame1\"><legend>%1</legend><div class=\"bits\">")
                       .arg(escaped(page.text(kActivarSalidas)));
    // Each button above its lamp, bit 0 leftmost, as in the window.
    for (int n = 0; n < 8; ++n)
        html += QStringLiteral("<div class=\"bit\">") +
                page.button(QStringLiteral("boton-%1").arg(n), page.text(kBit).arg(n),
                            QStringLiteral(" aria-pressed=\"false\" data-bit=\"%1\" title=\"%2\"")
                                .arg(n)
                                .arg(attribute(page.text(kBitDescripcion).arg(n)))) +
                page.lamp(QStringLiteral("Shape2"), n) + QStringLiteral("</div>");
    return html + QStringLiteral("</div></fieldset>");
}

QString datosBody(const Page& page) {
    return QStringLiteral(
               "<fieldset id=\"Frame1\"><legend>%1</legend>"
               "<div class=\"row\"><label for=\"leerdatos\" id=\"Label1\">%2</label>"
               "<output id=\"leerdatos\" aria-live=\"off\" title=\"%3\"> </output></div>"
               "<div class=\"row\"><label for=\"escribirdatos\" id=\"Label2\">%4</label>"
               "<input id=\"escribirdatos\" maxlength=\"4\" size=\"4\" autocomplete=\"off\" "
               "inputmode=\"decimal\" title=\"%5\"></div>")
               .arg(escaped(page.text(kBusDeDatos)), escaped(page.text(kValorActual)),
                    attribute(page.text(kValorActualDescripcion)),
                    escaped(page.text(kValorAEscribir)),
                    attribute(page.text(kValorAEscribirDescripcion))) +
           page.button(
               QStringLiteral("Command8"), page.text(kInfo),
               QStringLiteral(" title=\"%1\"").arg(attribute(page.text(kInformacionDelBus)))) +
           QStringLiteral("</fieldset><fieldset id=\"Frame5\"><legend>%1</legend>")
               .arg(escaped(page.text(kEstadoDelBus))) +
           page.lamps(QStringLiteral("Shape1"), {7, 6, 5, 4, 3, 2, 1, 0}) +
           QStringLiteral("</fieldset><div class=\"commands\">") +
           page.button(QStringLiteral("Command1"), page.text(kInformacion)) +
           page.button(QStringLiteral("Command4"), page.text(kSalir)) + QStringLiteral("</div>");
}

QString efectoBody(const Page& page) {
    return QStringLiteral(
               "<div class=\"efecto\"><fieldset id=\"Frame2\"><legend>%1</legend>"
               "<fieldset id=\"Frame5\"><legend>%2</legend>")
               .arg(escaped(page.text(kVelocidad)), escaped(page.text(kEfecto))) +
           page.lamps(QStringLiteral("Shape1"), {7, 6, 5, 4, 3, 2, 1, 0}) +
           QStringLiteral(
               "</fieldset><input type=\"range\" id=\"Slider1\" min=\"0\" max=\"100\" "
               "step=\"1\" value=\"100\" aria-label=\"%1\" title=\"%2\"></fieldset>"
               "<fieldset id=\"Frame1\"><legend>%3</legend>")
               .arg(attribute(page.text(kVelocidad)), attribute(page.text(kVelocidadDescripcion)),
                    escaped(page.text(kEscogerSecuencia))) +
           page.button(QStringLiteral("boton1"), page.text(kRotarDerecha),
                       QStringLiteral(" aria-pressed=\"false\" data-sentido=\"derecha\"")) +
           page.button(QStringLiteral("boton2"), page.text(kRotarIzquierda),
                       QStringLiteral(" aria-pressed=\"false\" data-sentido=\"izquierda\"")) +
           QStringLiteral("</fieldset></div>");
}

}  // namespace

std::optional<Program> programOfPath(const QString& path) {
    for (const Program program : {Program::Botones, Program::Datos, Program::Efecto})
        if (path == QLatin1Char('/') + programName(program)) return program;
    return std::nullopt;
}

QString programName(Program program) {
    return QString::fromUtf8(panel::windowValues(program).program);
}

Caption accessCaption(const QString& caption) {
    const int mark = caption.indexOf(QLatin1Char('&'));
    if (mark < 0 || mark + 1 >= caption.size()) return {caption, {}};
    return {QString(caption).remove(mark, 1), caption.mid(mark + 1, 1).toLower()};
}

QByteArray startPage(const QTranslator* translation, const QString& language) {
    const Page page(translation, language);
    QString list;
    for (const Program program : {Program::Botones, Program::Datos, Program::Efecto})
        list += QStringLiteral("<li><a href=\"/%1\">%1</a>: %2</li>")
                    .arg(programName(program),
                         escaped(page.table(panel::windowValues(program).caption)));
    return page
        .document(page.table(panel::kInformationTitle), {},
                  QStringLiteral("<main><h1>%1</h1><ul class=\"start\">%2</ul></main>")
                      .arg(escaped(page.text(kPaneles)), list),
                  {})
        .toUtf8();
}

QByteArray panelPage(Program program, const QTranslator* translation, const QString& language) {
    const Page page(translation, language);
    const panel::WindowValues& values = panel::windowValues(program);
    const auto translate = [&page](const char* t) { return page.table(t).toStdString(); };
    QString attributes =
        QStringLiteral(
            " data-program=\"%1\" data-ended=\"%2\" data-info-title=\"%3\" data-info-text=\"%4\" "
            "data-busy=\"%5\" data-full=\"%6\"")
            .arg(programName(program), attribute(page.text(kPanelTerminado)),
                 attribute(page.table(panel::kInformationTitle)),
                 attribute(QString::fromStdString(panel::informationText(program, translate))),
                 attribute(page.text(kMuchasSecuencias)), attribute(page.text(kMuchasPaginas)));
    QString body;
    switch (program) {
        case Program::Botones:
            body = botonesBody(page);
            break;
        case Program::Datos:
            attributes += QStringLiteral(
                              " data-bus-title=\"%1\" data-bus-text=\"%2\" "
                              "data-refuse-title=\"%3\" data-refuse-text=\"%4\"")
                              .arg(attribute(page.text(kInformacionDelBus)),
                                   attribute(page.text(kBusLinea1) + QLatin1Char('\r') +
                                             page.text(kBusLinea2)),
                                   attribute(page.text(kErrorAlEscribir)),
                                   attribute(page.text(kDatoNoValido)));
            body = datosBody(page);
            break;
        case Program::Efecto:
            body = efectoBody(page);
            break;
    }
    const QString menu = values.menu ? page.menu(*values.menu) : QString();
    const QString dialog = QStringLiteral(
        "<dialog id=\"message\" aria-labelledby=\"message-title\" "
        "aria-describedby=\"message-text\"><h2 id=\"message-title\"></h2>"
        "<p id=\"message-text\"></p><button type=\"button\" id=\"message-ok\">OK</button>"
        "</dialog><p id=\"ended\" role=\"status\"></p>");
    return page
        .document(
            page.table(values.caption), attributes,
            QStringLiteral("<header><h1>%1</h1>%2</header><main>%3</main>%4")
                .arg(escaped(page.table(values.caption)), menu, body, dialog),
            QStringLiteral("<link rel=\"stylesheet\" href=\"/%1.css\">").arg(programName(program)))
        .toUtf8();
}

QByteArray lampStyle(Program program) {
    const panel::Rgb lit = panel::windowValues(program).lit;
    return QStringLiteral(":root { --lit: rgb(%1, %2, %3); }\n")
        .arg(lit.red)
        .arg(lit.green)
        .arg(lit.blue)
        .toUtf8();
}

}  // namespace web
