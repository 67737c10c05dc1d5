/*
 * Fetches a URL into memory and reports one outcome through a callback. Two handlers on the reply
 * share a body buffer and a flag: the first appends each chunk and stops the transfer once the
 * body is over the cap, the second runs at the end and turns buffer, flag and network error into
 * the result. Only the second calls `done`, on each of its paths once.
 */
#include "BoundedFetch.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <memory>

namespace orb::BoundedFetch {

QNetworkAccessManager& sharedNetwork()
{
    // Never deleted, so no destructor runs during static teardown, when the application object is
    // already gone.
    static QNetworkAccessManager* network = new QNetworkAccessManager;
    return *network;
}

void get(const QUrl& url, const Limits& limits, std::function<void(Result)> done, QNetworkAccessManager* network)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(limits.timeoutMilliseconds);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = (network ? *network : sharedNetwork()).get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    const qint64 maximumBodyBytes = limits.maximumBodyBytes;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLarge, maximumBodyBytes] {
        body->append(reply->readAll());
        // Only a body above the cap counts: with a cap of 1000, 1000 bytes pass and 1001 do not.
        // The flag is set before abort() because abort() emits finished, whose handler reads it.
        if (body->size() > maximumBodyBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply,
        [reply, body, tooLarge, tooLargeMessage = limits.tooLargeMessage, done = std::move(done)] {
            reply->deleteLater();
            if (*tooLarge) {
                done(std::unexpected(tooLargeMessage));
                return;
            }
            body->append(reply->readAll());
            // A transport failure without any body is the network's error; anything that arrived is
            // judged by the caller, whatever the status.
            if (reply->error() != QNetworkReply::NoError && body->isEmpty()
                && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
                done(std::unexpected(reply->errorString()));
                return;
            }
            done(*body);
        });
}

} // namespace orb::BoundedFetch
