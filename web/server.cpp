// SPDX-License-Identifier: MIT
#include "web/server.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostInfo>
#include <QHttpServerResponder>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#include <QHttpServerWebSocketUpgradeResponse>
#endif
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QUrlQuery>
#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "botones/valor.h"
#include "datos/numero.h"
#include "errorline.h"
#include "panel/translation.h"
#include "port/inpout.h"
#include "web/access.h"
#include "web/pages.h"

namespace web {

namespace {

const QByteArray kCookie = "parport_web";

// The port is reached from the server's thread and from the sequences' threads: one call at a
// time, as from one program.
std::mutex portMutex;

std::int16_t readPort() {
    const std::lock_guard lock(portMutex);
    return inpout::Inp32(inpout::kPuerto);
}

void writePort(std::int16_t value) {
    const std::lock_guard lock(portMutex);
    inpout::Out32(inpout::kPuerto, value);
}

// Sets header name of response: Qt 6.8 gives a response its headers as one QHttpHeaders.
void setHeader(QHttpServerResponse& response, const QByteArray& name, const QByteArray& value) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QHttpHeaders headers = response.headers();
    headers.removeAll(QLatin1StringView(name));
    headers.append(QLatin1StringView(name), QLatin1StringView(value));
    response.setHeaders(std::move(headers));
#else
    response.setHeader(name, value);
#endif
}

// What every answer carries: nothing from anywhere but the server, no framing, no referrer.
void secure(QHttpServerResponse& response) {
    const std::pair<QByteArray, QByteArray> headers[] = {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
    };
    for (const auto& [name, value] : headers) setHeader(response, name, value);
}

QHttpServerResponse forbidden() {
    return QHttpServerResponse("text/plain; charset=utf-8", "Forbidden\n",
                               QHttpServerResponse::StatusCode::Forbidden);
}

// The languages of an Accept-Language header, most wanted first ("en-GB,en;q=0.8,es;q=0.5").
QStringList acceptedLanguages(const QByteArray& header) {
    std::vector<std::pair<double, QString>> weighted;
    for (const QByteArray& part : header.split(',')) {
        const QList<QByteArray> fields = part.trimmed().split(';');
        const QString name = QString::fromLatin1(fields.value(0).trimmed());
        if (name.isEmpty() || name.size() > 35) continue;
        double quality = 1.0;
        for (const QByteArray& field : fields.mid(1)) {
            const QByteArray f = field.trimmed();
            if (f.startsWith("q=")) quality = f.mid(2).toDouble();
        }
        if (quality > 0) weighted.emplace_back(quality, name);
        if (weighted.size() >= 16) break;
    }
    std::stable_sort(weighted.begin(), weighted.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList names;
    for (const auto& entry : weighted) names << QString(entry.second).replace('-', '_');
    return names;
}

}  // namespace

// One open panel: the page on its WebSocket, and what the window would hold.
class Session final : public QObject {
public:
    Session(Server& server, std::unique_ptr<QWebSocket> socket, panel::Program program)
        : server_(server), socket_(std::move(socket)), program_(program) {
        socket_->setMaxAllowedIncomingMessageSize(kMostMessageBytes);
        socket_->setMaxAllowedIncomingFrameSize(kMostMessageBytes);
        connect(socket_.get(), &QWebSocket::textMessageReceived, this, &Session::received);
        connect(socket_.get(), &QWebSocket::binaryMessageReceived, this,
                [this] { refuse("binary message"); });
        connect(socket_.get(), &QWebSocket::pong, this, [this] { heard_.start(); });
        connect(socket_.get(), &QWebSocket::disconnected, this, [this] { end(); });
        heard_.start();
        second_.start();
        // Alive while it answers: a ping each second, and the panel ended once nothing was
        // heard from the page for 3 s (looked at four times a second).
        auto* alive = new QTimer(this);
        alive->setInterval(250);
        connect(alive, &QTimer::timeout, this, [this] {
            if (heard_.hasExpired(kLostAfterMs)) return end();
            if (pinged_.hasExpired(1000)) {
                pinged_.start();
                socket_->ping();
            }
        });
        pinged_.start();
        alive->start();
        if (program_ == panel::Program::Datos) {
            auto* timer = new QTimer(this);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(panel::windowValues(program_).timerIntervalMs);
            connect(timer, &QTimer::timeout, this, [this] { tick(); });
            timer->start();
        }
    }

    ~Session() override { end(); }

    // As the window's load step: the port at 0.
    void load() { write(0); }

    // Sends the register as read back when it changed since the last one sent.
    void show(int value) {
        if (ended_ || value == shown_) return;
        shown_ = value;
        QJsonArray lamps;
        for (const bool lit : panel::lampStates(static_cast<std::int16_t>(value)))
            lamps.append(lit);
        send(QJsonObject{{"valor", value}, {"lamps", lamps}});
    }

    // The panel's end: its sequence stopped, the port at 0, the page told.
    void end() {
        if (ended_) return;
        ended_ = true;
        if (chaser_) {
            chaser_->stop();
            chaser_.reset();
            server_.chaserSlots_.give();
        }
        try {
            writePort(0);
        } catch (const inpout::PortError& error) {
            portlib::printLine("parport-web", error.what());
        }
        if (socket_->state() == QAbstractSocket::ConnectedState) {
            send(QJsonObject{{"ended", true}});
            socket_->close();
        }
        QMetaObject::invokeMethod(
            &server_, [server = &server_, self = this] { server->endSession(self); },
            Qt::QueuedConnection);
    }

    bool ended() const { return ended_; }

private:
    void send(const QJsonObject& message) {
        socket_->sendTextMessage(
            QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    // A message no page of ours sends: the page is not ours, or not well; its panel ends.
    void refuse(const char* why) {
        (void)why;
        socket_->close(QWebSocketProtocol::CloseCodePolicyViolated);
        end();
    }

    void write(std::int16_t value) {
        try {
            writePort(value);
        } catch (const inpout::PortError& error) {
            fail(error.what());
        }
    }

    void fail(const QString& reason) {
        send(QJsonObject{{"failure", QString::fromStdString(panel::failureText(
                                         panel::Failure::Port, reason.toStdString()))}});
        end();
    }

    void received(const QString& text) {
        if (ended_) return;
        heard_.start();
        if (second_.hasExpired(1000)) {
            second_.start();
            messages_ = 0;
        }
        if (++messages_ > kMostMessagesPerSecond) return refuse("too many messages");
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return refuse("not a JSON object");
        const QJsonObject message = document.object();
        if (message.value("exit").toBool()) return end();
        switch (program_) {
            case panel::Program::Botones:
                return boton(message);
            case panel::Program::Datos:
                return datos(message);
            case panel::Program::Efecto:
                return efecto(message);
        }
    }

    // A button went down or up: the bit 0 to 7 and its new state, as the page says; a state the
    // button already has changes nothing.
    void boton(const QJsonObject& message) {
        const QJsonValue bit = message.value("bit");
        const QJsonValue down = message.value("down");
        if (!bit.isDouble() || !down.isBool() || bit.toDouble() != bit.toInt(-1) ||
            bit.toInt() < 0 || bit.toInt() > 7)
            return refuse("not a button");
        const auto index = static_cast<std::size_t>(bit.toInt());
        if (down_[index] == down.toBool()) return;
        down_[index] = down.toBool();
        try {
            valor_ = botones::nextValor(valor_, bit.toInt(), down.toBool());
        } catch (const std::overflow_error&) {
            return refuse("overflow");
        }
        write(valor_);
    }

    // The typed text (at most the box's 4 characters), or the refusal's message closed.
    void datos(const QJsonObject& message) {
        if (message.contains("text")) {
            const QJsonValue value = message.value("text");
            if (!value.isString() || value.toString().size() > 4) return refuse("not a box's text");
            if (!refusing_) text_ = value.toString().toStdString();
            return;
        }
        if (message.value("closed").toBool() && refusing_) {
            // The message was closed: the box emptied, which is 0.
            refusing_ = false;
            text_.clear();
            return write(0);
        }
        refuse("not a box's message");
    }

    // As the window's tick: the typed number written, or the refusal shown and no tick until
    // it is closed.
    void tick() {
        if (ended_ || refusing_) return;
        if (datos::isRefused(datos::numericValue(text_))) {
            refusing_ = true;
            send(QJsonObject{{"refuse", true}});
            return;
        }
        write(datos::writtenValue(text_).value_or(0));
    }

    // A direction (its sequence started on this server's thread for it), or the slider's
    // position 0 to 100.
    void efecto(const QJsonObject& message) {
        if (message.contains("posicion")) {
            const QJsonValue value = message.value("posicion");
            const int position = value.toInt(-1);
            if (!value.isDouble() || value.toDouble() != position || position < 0 || position > 100)
                return refuse("not a slider's position");
            velocidad_ = efecto::velocidadDe(position);
            if (chaser_) chaser_->setVelocidad(velocidad_);
            return;
        }
        const QString sentido = message.value("sentido").toString();
        if (sentido != "derecha" && sentido != "izquierda") return refuse("not a direction");
        if (!chaser_) {
            if (!server_.chaserSlots_.take()) {
                send(QJsonObject{{"busy", server_.chaserSlots_.most()}});
                return;
            }
            chaser_ = std::make_unique<Chaser>([](std::int16_t value) { writePort(value); });
            chaser_->setVelocidad(velocidad_);
        }
        chaser_->choose(sentido == "derecha" ? efecto::Sentido::Derecha
                                             : efecto::Sentido::Izquierda);
        send(QJsonObject{{"sentido", sentido}});
    }

public:
    // A sequence whose write failed ends its panel (called on the server's thread).
    void check() {
        if (chaser_ && chaser_->failed()) fail(QStringLiteral("the port could not be written"));
    }

private:
    Server& server_;
    std::unique_ptr<QWebSocket> socket_;
    panel::Program program_;
    QElapsedTimer heard_;
    QElapsedTimer pinged_;
    QElapsedTimer second_;
    int messages_ = 0;
    int shown_ = -1;
    bool ended_ = false;
    // botones
    std::int16_t valor_ = 0;
    std::array<bool, 8> down_{};
    // datos
    std::string text_;
    bool refusing_ = false;
    // efecto
    std::int32_t velocidad_ = efecto::velocidadDe(100);
    std::unique_ptr<Chaser> chaser_;
};

BoundedServer::BoundedServer(const Options& options, QObject* parent)
    : QTcpServer(parent), options_(options) {}

void BoundedServer::incomingConnection(qintptr descriptor) {
    std::erase_if(open_, [](const QPointer<QTcpSocket>& socket) { return socket.isNull(); });
    QTcpSocket* socket = nullptr;
    if (options_.certificate) {
        auto* tls = new QSslSocket(this);
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
    }
    if (!socket->setSocketDescriptor(descriptor) ||
        static_cast<int>(open_.size()) >= kMostConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Connected before the server's own handler, so that it sees the bytes first: a request
    // that grows past the bound is cut off.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        if (socket->bytesAvailable() > kMostRequestBytes) socket->abort();
    });
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        tls->setLocalCertificate(*options_.certificate);
        tls->setPrivateKey(*options_.key);
        tls->startServerEncryption();
    }
    open_.emplace_back(socket);
    addPendingConnection(socket);
}

Server::Server(Options options, QString token)
    : options_(std::move(options)),
      token_(std::move(token)),
      scheme_(options_.certificate ? QStringLiteral("https") : QStringLiteral("http")),
      tcp_(new BoundedServer(options_, this)),
      chaserSlots_(options_.sequences),
      poll_(new QTimer(this)) {
    const QString own = QHostInfo::localHostName();
    ownNames_ = {own.toStdString(), (own + QStringLiteral(".local")).toStdString()};

    const auto route = [this](const char* path, auto handler) {
        http_.route(QString::fromLatin1(path), [this, handler](const QHttpServerRequest& request) {
            QHttpServerResponse response = allowed(request) ? handler(request) : forbidden();
            secure(response);
            return response;
        });
    };
    route("/", [this](const QHttpServerRequest& request) { return page(request); });
    for (const char* path : {"/botones", "/datos", "/efecto"})
        route(path, [this](const QHttpServerRequest& request) { return page(request); });
    route("/page.js", [this](const QHttpServerRequest& request) {
        return file(request, QStringLiteral(":/web/page.js"), "text/javascript; charset=utf-8");
    });
    route("/page.css", [this](const QHttpServerRequest& request) {
        return file(request, QStringLiteral(":/web/page.css"), "text/css; charset=utf-8");
    });
    for (const panel::Program program :
         {panel::Program::Botones, panel::Program::Datos, panel::Program::Efecto}) {
        const QByteArray path = "/" + programName(program).toLatin1() + ".css";
        http_.route(QString::fromLatin1(path), [this, program](const QHttpServerRequest& request) {
            QHttpServerResponse response =
                allowed(request)
                    ? QHttpServerResponse("text/css; charset=utf-8", lampStyle(program))
                    : forbidden();
            secure(response);
            return response;
        });
    }
    // A panel's WebSocket: its upgrade request is checked as every request is before the
    // handshake. Qt 6.4 to 6.7 offer it to a route first and shake hands only when that route
    // handled it writing nothing; from 6.8 on a verifier says yes or no.
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    for (const panel::Program program :
         {panel::Program::Botones, panel::Program::Datos, panel::Program::Efecto}) {
        http_.route(QStringLiteral("/ws/") + programName(program),
                    [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                        if (!upgradeAllowed(request))
                            responder.write(QByteArray("Forbidden\n"), "text/plain",
                                            QHttpServerResponder::StatusCode::Forbidden);
                    });
    }
#else
    http_.addWebSocketUpgradeVerifier(this, [this](const QHttpServerRequest& request) {
        return upgradeAllowed(request)
                   ? QHttpServerWebSocketUpgradeResponse::accept()
                   : QHttpServerWebSocketUpgradeResponse::deny(403, "Forbidden");
    });
#endif
    connect(&http_, &QAbstractHttpServer::newWebSocketConnection, this, &Server::acceptSockets);

    if (!tcp_->listen(options_.address, options_.port))
        throw std::runtime_error("cannot listen on " + options_.address.toString().toStdString() +
                                 ":" + std::to_string(options_.port) + ": " +
                                 tcp_->errorString().toStdString());
    http_.bind(tcp_);

    // The register as read back, sent to the pages that are open when it changes; started by
    // the first page.
    poll_->setTimerType(Qt::PreciseTimer);
    poll_->setInterval(10);
    connect(poll_, &QTimer::timeout, this, &Server::poll);
}

Server::~Server() { endAll(); }

QString Server::address() const {
    QHostAddress shown = options_.address;
    if (shown == QHostAddress::Any || shown == QHostAddress::AnyIPv4)
        shown = QHostAddress::LocalHost;
    if (shown == QHostAddress::AnyIPv6) shown = QHostAddress::LocalHostIPv6;
    QString host = shown.toString();
    if (shown.protocol() == QAbstractSocket::IPv6Protocol) host = '[' + host + ']';
    return QStringLiteral("%1://%2:%3/?token=%4")
        .arg(scheme_, host)
        .arg(tcp_->serverPort())
        .arg(token_);
}

void Server::endAll() {
    for (const auto& session : sessions_) session->end();
}

bool Server::hostOk(const QByteArray& host) const {
    return hostAllowed(host.toStdString(), tcp_->serverPort(), ownNames_);
}

bool Server::originOk(const QByteArray& origin, const QByteArray& host) const {
    return originAllowed(origin.toStdString(), scheme_.toStdString(), host.toStdString());
}

bool Server::tokenOk(const QByteArray& cookie) const {
    const auto value = cookieValue(cookie.toStdString(), kCookie.toStdString());
    return value && sameToken(*value, token_.toStdString());
}

bool Server::allowed(const QHttpServerRequest& request) const {
    const QByteArray host = request.value("Host");
    if (!hostOk(host)) return false;
    // A page of another site that sends a request here says where it is from.
    const QByteArray origin = request.value("Origin");
    if (!origin.isEmpty() && !originOk(origin, host)) return false;
    if (request.method() != QHttpServerRequest::Method::Get) return false;
    if (tokenOk(request.value("Cookie"))) return true;
    const QString given = QUrlQuery(request.url()).queryItemValue(QStringLiteral("token"));
    return !given.isEmpty() && sameToken(given.toStdString(), token_.toStdString());
}

bool Server::upgradeAllowed(const QHttpServerRequest& request) const {
    const QByteArray host = request.value("Host");
    return request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0 &&
           hostOk(host) && originOk(request.value("Origin"), host) &&
           tokenOk(request.value("Cookie")) && programOfPath(request.url().path().mid(3));
}

std::pair<const QTranslator*, QString> Server::languageOf(const QByteArray& acceptLanguage) const {
    const QString language = options_.language
                                 ? *options_.language
                                 : panel::chosenLanguage(acceptedLanguages(acceptLanguage));
    auto& translations =
        const_cast<std::map<QString, std::unique_ptr<QTranslator>>&>(translations_);
    auto found = translations.find(language);
    if (found == translations.end())
        found = translations.emplace(language, panel::loadTranslation(language)).first;
    return {found->second.get(), found->second ? language : QStringLiteral("es")};
}

QHttpServerResponse Server::page(const QHttpServerRequest& request) {
    // The token came in the address: it is kept in a cookie, and the address loses it, so that
    // it stays out of the history and of what is shown.
    if (QUrlQuery(request.url()).hasQueryItem(QStringLiteral("token"))) {
        QHttpServerResponse response(QHttpServerResponse::StatusCode::SeeOther);
        setHeader(response, "Location", request.url().path().toUtf8());
        QByteArray cookie =
            kCookie + "=" + token_.toLatin1() + "; Path=/; HttpOnly; SameSite=Strict";
        if (options_.certificate) cookie += "; Secure";
        setHeader(response, "Set-Cookie", cookie);
        return response;
    }
    const auto [translation, language] = languageOf(request.value("Accept-Language"));
    const auto program = programOfPath(request.url().path());
    QHttpServerResponse response(
        "text/html; charset=utf-8",
        program ? panelPage(*program, translation, language) : startPage(translation, language));
    setHeader(response, "Content-Language", language.toLatin1());
    return response;
}

QHttpServerResponse Server::file(const QHttpServerRequest&, const QString& resource,
                                 const QByteArray& type) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    return QHttpServerResponse(type, file.readAll());
}

void Server::acceptSockets() {
    while (auto socket = http_.nextPendingWebSocketConnection()) {
        const QNetworkRequest& request = socket->request();
        const QByteArray host = request.rawHeader("Host");
        const QString path = socket->requestUrl().path();
        // Checked again on the socket the handshake made, whatever the Qt version did before.
        const bool let = hostOk(host) && originOk(socket->origin().toUtf8(), host) &&
                         tokenOk(request.rawHeader("Cookie")) && path.startsWith("/ws/");
        const auto program = let ? programOfPath(path.mid(3)) : std::nullopt;
        if (!program) {
            // Nothing of the port is read or written for it, and it is told nothing.
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            continue;
        }
        std::erase_if(sessions_, [](const auto& session) { return session->ended(); });
        if (static_cast<int>(sessions_.size()) >= kMostPages) {
            socket->sendTextMessage(QStringLiteral("{\"full\":%1}").arg(kMostPages));
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            continue;
        }
        auto session = std::make_unique<Session>(*this, std::move(socket), *program);
        session->load();
        sessions_.push_back(std::move(session));
        if (!poll_->isActive()) poll_->start();
    }
}

void Server::poll() {
    std::erase_if(sessions_, [](const auto& session) { return session->ended(); });
    // Asleep while no page is open.
    if (sessions_.empty()) return poll_->stop();
    try {
        const int value = readPort();
        for (const auto& session : sessions_) {
            session->check();
            session->show(value);
        }
    } catch (const inpout::PortError& error) {
        portlib::printLine("parport-web", error.what());
        failed_ = true;
        endAll();
        QCoreApplication::exit(1);
    }
}

void Server::endSession(Session* session) {
    std::erase_if(sessions_, [session](const auto& s) { return s.get() == session; });
}

}  // namespace web
