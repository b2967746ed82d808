// SPDX-License-Identifier: MIT
// parport web's server: the pages over HTTP (Qt HttpServer), each open panel a session on a
// WebSocket, every request let in only with the access token, from a Host and Origin of its own.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTimer>
#include <QTranslator>
#include <QWebSocket>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "panel/values.h"
#include "web/chaser.h"

namespace web {

struct Options {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    std::optional<QString> language;  // --lang: the pages' language whatever the browser asks
    std::optional<QSslCertificate> certificate;  // with key: the pages over TLS
    std::optional<QSslKey> key;
    int sequences = 2;  // how many of efecto's sequences may run at once
};

// The bounds on what a browser may take of the server.
inline constexpr int kMostConnections = 64;         // open connections
inline constexpr int kMostPages = 16;               // open panels
inline constexpr qint64 kMostRequestBytes = 16384;  // unread bytes of a request
inline constexpr qint64 kMostMessageBytes = 512;    // one message from a page
inline constexpr int kMostMessagesPerSecond = 200;
inline constexpr int kLostAfterMs = 3000;  // a page not heard from for this long has ended

// Accepts at most kMostConnections at once, each with at most kMostRequestBytes unread, and
// over TLS when given a certificate and key.
class BoundedServer final : public QTcpServer {
public:
    explicit BoundedServer(const Options& options, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    const Options& options_;
    std::vector<QPointer<QTcpSocket>> open_;
};

class Session;

class Server final : public QObject {
    Q_OBJECT
public:
    // Listens as options say. Throws std::runtime_error when it cannot.
    Server(Options options, QString token);
    ~Server() override;

    quint16 port() const { return tcp_->serverPort(); }
    // The address to open, with the token.
    QString address() const;
    // Ends every open panel: each writes 0.
    void endAll();
    // Called on a port failure outside any session: ends the program's event loop with a
    // failure. The message is on standard error.
    bool failed() const { return failed_; }

private:
    friend class Session;
    bool allowed(const QHttpServerRequest& request) const;
    bool upgradeAllowed(const QHttpServerRequest& request) const;
    bool hostOk(const QByteArray& host) const;
    bool originOk(const QByteArray& origin, const QByteArray& host) const;
    bool tokenOk(const QByteArray& cookie) const;
    QHttpServerResponse page(const QHttpServerRequest& request);
    QHttpServerResponse file(const QHttpServerRequest& request, const QString& resource,
                             const QByteArray& type);
    std::pair<const QTranslator*, QString> languageOf(const QByteArray& acceptLanguage) const;
    void acceptSockets();
    void poll();
    void endSession(Session* session);

    Options options_;
    QString token_;
    QString scheme_;
    std::vector<std::string> ownNames_;
    QHttpServer http_;
    BoundedServer* tcp_;
    std::map<QString, std::unique_ptr<QTranslator>> translations_;
    std::vector<std::unique_ptr<Session>> sessions_;
    ChaserSlots chaserSlots_;
    QTimer* poll_;
    bool failed_ = false;
};

}  // namespace web
