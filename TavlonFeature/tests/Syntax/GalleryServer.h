/*
 * Listens on a free local port and answers each request from a table keyed by path. A test fills
 * the table with answer, points its client at base and reads requests to see what was asked; hold
 * and the two release methods decide when a waiting request is answered. Everything runs in signal
 * handlers, so an event loop has to turn for anything to be served. CachesHere redirects the
 * application's folders for as long as it lives.
 */
#pragma once

// A stand-in of the online gallery for the tests, and the caches folder of a test.

#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <functional>

#include "Support/ApplicationFolders.h"
#include "TestSupport.h"

namespace tavlon::testing {

// A stand-in of the gallery on 127.0.0.1: fixed answers by path, every request path recorded.
class GalleryServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        // When false, no Content-Length is sent and the closing connection marks the end of the
        // body, so the client learns the size only as the bytes arrive.
        bool sendsLength = true;
        QByteArray location;
    };

    GalleryServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }

    QUrl base(const QString& folder = QStringLiteral("/gallery/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(folder));
    }
    void answer(const QString& path, Answer answer) { answers_[path] = std::move(answer); }
    // Requests for a held path get their answer only when it is released.
    void hold(const QString& path) { held_.insert(path); }
    void release(const QString& path)
    {
        held_.remove(path);
        // The list is emptied before the first answer goes out, so a request held meanwhile lands
        // in a fresh list and not in the one being walked. All waiting requests are answered,
        // whatever their path.
        for (auto& send : std::exchange(waiting_, {}))
            send();
    }
    // Answers only the request held last; the others keep waiting.
    void releaseNewest()
    {
        if (waiting_.empty())
            return;
        auto send = std::move(waiting_.back());
        waiting_.pop_back();
        send();
    }
    qsizetype waiting() const { return qsizetype(waiting_.size()); }
    QStringList requests;

private:
    void serve(QTcpSocket* socket)
    {
        auto* received = new QByteArray;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, received] {
            delete received;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            // A request may arrive in pieces; nothing is recorded or answered until the blank line
            // that ends its head is in.
            if (!received->contains("\r\n\r\n"))
                return;
            const QByteArray path = received->split(' ').value(1);
            requests.append(QString::fromUtf8(path));
            const QString requested = QString::fromUtf8(path);
            // The answer is looked up when it is sent, so a test can still change the answer of a
            // request that is waiting. A path without an entry gets a 404.
            const auto send = [this, socket, requested] {
                const Answer found = answers_.value(requested, Answer { 404, "missing" });
                QByteArray head = "HTTP/1.1 " + QByteArray::number(found.status) + " X\r\nConnection: close\r\n";
                if (found.sendsLength)
                    head += "Content-Length: " + QByteArray::number(found.body.size()) + "\r\n";
                if (!found.location.isEmpty())
                    head += "Location: " + found.location + "\r\n";
                socket->write(head + "\r\n" + found.body);
                socket->disconnectFromHost();
            };
            if (held_.contains(requested))
                waiting_.push_back(send);
            else
                send();
        });
    }

    QTcpServer server_;
    QMap<QString, Answer> answers_;
    QSet<QString> held_;
    std::vector<std::function<void()>> waiting_;
};

// The caches folder of the test.
struct CachesHere {
    // The folder member is built before this body and destroyed after the destructor's, so it
    // exists for as long as the override names it.
    CachesHere() { ApplicationFolders::setBaseDirectoryOverride(folder.path()); }
    ~CachesHere() { ApplicationFolders::setBaseDirectoryOverride(QString()); }
    TempFolder folder;
};

} // namespace tavlon::testing
