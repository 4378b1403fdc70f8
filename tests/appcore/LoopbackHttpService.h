#pragma once

// What the network tests serve and trust: an HTTP service on 127.0.0.1 with a canned
// reply per path, and a certificate for 127.0.0.1 made for the test run only.

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <map>
#include <memory>
#include <utility>

namespace loopback {

// A certificate for 127.0.0.1 made for this test run only (openssl must be installed).
struct ThrowawayCertificate {
    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslKey key;

    bool make() {
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString keyFile = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.setStandardOutputFile(QProcess::nullDevice());
        openssl.setStandardErrorFile(QProcess::nullDevice());
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyFile,
                       QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-batch")});
        if (!openssl.waitForFinished(30000)) return false;
        const int rc = openssl.exitStatus() == QProcess::NormalExit ? openssl.exitCode() : -1;
        if (rc != 0) return false;
        QFile c(cert), k(keyFile);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) return false;
        certificate = QSslCertificate(c.readAll(), QSsl::Pem);
        key = QSslKey(k.readAll(), QSsl::Rsa, QSsl::Pem);
        return !certificate.isNull() && !key.isNull();
    }

    // A TLS server that presents the certificate.
    std::unique_ptr<QSslServer> server() const {
        auto tls = std::make_unique<QSslServer>();
        QSslConfiguration side = QSslConfiguration::defaultConfiguration();
        side.setLocalCertificate(certificate);
        side.setPrivateKey(key);
        side.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(side);
        return tls;
    }
};

// One canned reply.
struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray headers; // whole lines, each ending in \r\n
    bool declareLength = true; // false: no Content-Length, the body ends with the connection
    int stallMs = 0;           // > 0: hold the connection this long without answering
};

// Answers each GET with the reply of its path, 404 for paths it does not know, on
// 127.0.0.1 at an ephemeral port.
class HttpService {
public:
    std::map<QByteArray, Reply> replies;
    int requests = 0;
    QByteArray lastRequest;

    explicit HttpService(std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>())
        : server_(std::move(server)) {
        // A TLS server offers its connections only once they are encrypted.
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
        });
        server_->listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_->serverPort(); }

private:
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0) return;
            ++requests;
            lastRequest = buffer->left(headerEnd);
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            const QByteArray path = requestLine.size() > 1 ? requestLine[1] : QByteArray();
            const auto it = replies.find(path);
            const Reply reply = it != replies.end() ? it->second : Reply{404, "not found"};
            if (reply.stallMs > 0) {
                QTimer::singleShot(reply.stallMs, socket, [socket] { socket->disconnectFromHost(); });
                return;
            }
            QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Error") +
                                "\r\n" + reply.headers;
            if (reply.declareLength) answer += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            answer += "Connection: close\r\n\r\n" + reply.body;
            socket->write(answer);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::unique_ptr<QTcpServer> server_;
};

// A port on 127.0.0.1 that nothing listens on.
inline quint16 closedPort() {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    return closed.serverPort();
}

} // namespace loopback
