// SPDX-License-Identifier: MIT
// parport web: the three panels as pages for a browser, on the port INPOUT32_DEVICE chooses.
#include <pthread.h>
#include <signal.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "errorline.h"
#include "panel/privileges.h"
#include "panel_version.h"
#include "port/inpout.h"
#include "posix/endingsignals.h"
#include "web/access.h"
#include "web/server.h"
#include "web/tokenfile.h"

namespace {

constexpr const char* kName = "parport-web";

int fail(const std::string& what) {
    portlib::printLine(kName, what);
    return EXIT_FAILURE;
}

// The ending signals this program acts on: those not already ignored when it started (nohup, a
// background job), which stay ignored, as the panels leave them.
sigset_t endingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : posix::kEndingSignals) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaddset(&set, signal);
    }
    return set;
}

// The ending signals, held back on every thread and taken by one of their own, which asks the
// event loop to end: the pages' ends then write 0 on the server's thread.
std::atomic<int> received{0};

void takeEndingSignals(const sigset_t& set) {
    std::thread([set] {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0) return;
        received = signal;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }).detach();
}

std::optional<web::Options> parse(QCoreApplication& application, std::string& error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "parport web: botones, datos and efecto as pages for a browser, on the port that\n"
        "INPOUT32_DEVICE chooses. Prints the address to open, with its access token, and runs\n"
        "until it is ended.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"listen", "Listen on ADDR:PORT (default 127.0.0.1:0, any free port).",
                      "ADDR:PORT", "127.0.0.1:0"});
    parser.addOption({"lang", "The pages' language whatever the browser asks: es or en.", "LANG"});
    parser.addOption({"cert", "Serve over TLS with this certificate (PEM).", "FILE"});
    parser.addOption({"key", "The certificate's private key (PEM).", "FILE"});
    parser.addOption(
        {"sequences", "How many of efecto's sequences may run at once (default 2).", "N", "2"});
    parser.process(application);
    if (!parser.positionalArguments().isEmpty()) {
        error = "unexpected argument: " + parser.positionalArguments().first().toStdString();
        return std::nullopt;
    }
    web::Options options;
    const QString listen = parser.value("listen");
    const auto split = web::splitHost(listen.toStdString());
    if (!split || !options.address.setAddress(QString::fromStdString(split->name))) {
        error = "--listen " + listen.toStdString() +
                ": give an address and a port, such as 127.0.0.1:8080, 0.0.0.0:0 or [::1]:0";
        return std::nullopt;
    }
    options.port = split->port;
    if (parser.isSet("lang")) {
        const QString language = parser.value("lang");
        if (language != "es" && language != "en") {
            error = "--lang " + language.toStdString() + ": es or en";
            return std::nullopt;
        }
        options.language = language;
    }
    if (parser.isSet("cert") != parser.isSet("key")) {
        error = "--cert and --key go together";
        return std::nullopt;
    }
    if (parser.isSet("cert")) {
        QFile certificate(parser.value("cert"));
        QFile key(parser.value("key"));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            error = "cannot read " + parser.value("cert").toStdString() + " or " +
                    parser.value("key").toStdString();
            return std::nullopt;
        }
        options.certificate = QSslCertificate(certificate.readAll());
        QSslKey privateKey(key.readAll(), QSsl::Rsa);
        if (privateKey.isNull()) privateKey = QSslKey(key.readAll(), QSsl::Ec);
        if (options.certificate->isNull() || privateKey.isNull()) {
            error = "--cert and --key: a PEM certificate and its RSA or EC private key";
            return std::nullopt;
        }
        options.key = privateKey;
    }
    bool number = false;
    options.sequences = parser.value("sequences").toInt(&number);
    if (!number || options.sequences < 1 || options.sequences > 64) {
        error = "--sequences: a number from 1 to 64";
        return std::nullopt;
    }
    return options;
}

// Qt's HTTP server and WebSockets modules write each request, its address and headers (the
// token among them) in their debug lines: those stay off, whatever QT_LOGGING_RULES asks.
QLoggingCategory::CategoryFilter qtFilter = nullptr;

void keepRequestsUnlogged(QLoggingCategory* category) {
    if (qtFilter) qtFilter(category);
    const char* name = category->categoryName();
    if (qstrncmp(name, "qt.httpserver", 13) == 0 || qstrncmp(name, "qt.websockets", 13) == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

}  // namespace

int main(int argc, char** argv) {
    panel::refuseRaisedPrivileges(kName);
    ::signal(SIGPIPE, SIG_IGN);
    // Before any thread exists, so that every thread holds them back.
    const sigset_t set = endingSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    qtFilter = QLoggingCategory::installFilter(keepRequestsUnlogged);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("parport web"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PANEL_VERSION));
    std::string error;
    const auto options = parse(application, error);
    if (!options) return fail(error);

    try {
        // The port reached before anything is served: a port that cannot be used is told now.
        (void)inpout::Inp32(inpout::kPuerto);
        const std::string token = web::newToken();
        web::Server server(*options, QString::fromStdString(token));
        auto file = std::make_optional<web::TokenFile>(token, server.port());
        takeEndingSignals(set);
        std::printf("%s\n", server.address().toUtf8().constData());
        std::fflush(stdout);
        const int status = application.exec();
        // Every page's end writes 0, and the server's own end leaves the port at 0 even when no
        // page was open, as every program of the port library does.
        server.endAll();
        inpout::Out32(inpout::kPuerto, 0);
        file.reset();
        if (const int signal = received.load()) {
            // Ended as the signal ends a program, once the pages have written 0.
            ::signal(signal, SIG_DFL);
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            ::raise(signal);
        }
        return server.failed() ? EXIT_FAILURE : status;
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
}
