/*
 * Answers HTTP requests on a loopback port from a table of canned responses, counting them by
 * path. Each connection gets its own buffer and handlers, and its path is looked up only once the
 * blank line ending the headers has arrived.
 */
#include "LocalHttpServer.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <memory>

namespace tavlon::testing {

LocalHttpServer::LocalHttpServer()
    : server_(new QTcpServer(this))
{
    // Port 0 has the system pick a free port, which url() reads back.
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, &LocalHttpServer::serve);
}

LocalHttpServer::~LocalHttpServer() = default;

QUrl LocalHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(path));
}

void LocalHttpServer::serve()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Headers may come in several pieces; the handler's copy of the pointer keeps them until
        // the socket is deleted.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            // "GET /feed?x=1 HTTP/1.1" gives "/feed?x=1": a query is part of the key.
            const QList<QByteArray> requestLine = request->left(request->indexOf("\r\n")).split(' ');
            const QString path = requestLine.size() > 1 ? QString::fromUtf8(requestLine[1]) : QString();
            request->clear();
            // Counted before the lookup, so unknown and stalled paths count too.
            ++counts_[path];
            const Response response = responses_.value(path, Response { 404, "<html>Not Found</html>", "text/html" });
            if (response.stall)
                return;
            QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
            answer += "Content-Type: " + response.contentType + "\r\n";
            answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            answer += "Connection: close\r\n\r\n";
            answer += response.body;
            socket->write(answer);
            // Closes only after the pending bytes are written.
            socket->disconnectFromHost();
        });
    }
}

} // namespace tavlon::testing
