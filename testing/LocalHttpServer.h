#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QTcpServer;

namespace tavlon::testing {

// A small HTTP server on 127.0.0.1 for tests of feeds and downloads, so no test reaches the
// internet. Each path answers with a fixed status and body (404 for unknown paths), or never
// answers (to test time-outs). Serves on the thread that made it, through its event loop.
class LocalHttpServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool stall = false; // accept the request and never answer
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    void setResponse(const QString& path, Response response) { responses_.insert(path, std::move(response)); }
    QUrl url(const QString& path) const;
    int requestCount(const QString& path) const { return counts_.value(path); }

private:
    void serve();

    QTcpServer* server_ = nullptr;
    QHash<QString, Response> responses_;
    QHash<QString, int> counts_;
};

} // namespace tavlon::testing
