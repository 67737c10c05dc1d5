#include "ChangelogLoader.h"

#include <QtCore/QPointer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <memory>

namespace orb::ChangelogLoader {

namespace {

QNetworkAccessManager& sharedNetwork()
{
    static QNetworkAccessManager* network = new QNetworkAccessManager;
    return *network;
}

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QString refusal(const QUrl& url)
{
    if (!url.isValid())
        return QStringLiteral("The changelog address is not valid.");
    if (url.scheme() == QLatin1String("https"))
        return {};
    if (url.scheme() == QLatin1String("http") && isLoopback(url.host()))
        return {};
    return QStringLiteral("The changelog address must use https.");
}

void load(const QUrl& url, QObject* context, std::function<void(Result)> done, QNetworkAccessManager* network)
{
    QPointer<QObject> guard(context);
    auto deliver = [guard, hasContext = context != nullptr, done = std::move(done)](Result result) {
        if (hasContext && !guard)
            return;
        done(std::move(result));
    };
    if (const QString refused = refusal(url); !refused.isEmpty()) {
        QMetaObject::invokeMethod(context ? context : &sharedNetwork(), [deliver, refused] { deliver(std::unexpected(refused)); },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMilliseconds);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = (network ? *network : sharedNetwork()).get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLarge] {
        body->append(reply->readAll());
        if (body->size() > maximumBodyBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, tooLarge, deliver] {
        reply->deleteLater();
        if (*tooLarge) {
            deliver(std::unexpected(QStringLiteral("The changelog can't be read: it is larger than 4 MB.")));
            return;
        }
        body->append(reply->readAll());
        // A transport failure without any body is the network's error; anything that arrived is
        // judged by whether it decodes, whatever the status.
        if (reply->error() != QNetworkReply::NoError && body->isEmpty()
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
            deliver(std::unexpected(reply->errorString()));
            return;
        }
        deliver(ChangelogFeed::decode(*body));
    });
}

} // namespace orb::ChangelogLoader
