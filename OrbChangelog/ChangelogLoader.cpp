/*
 * Checks a feed's address, fetches the body through BoundedFetch and decodes it, handing the
 * caller a feed or an error text. A refusal, a failed fetch and a decoded body all end in the same
 * deliver step, which drops the result once the context is destroyed.
 */
#include "ChangelogLoader.h"

#include <QtCore/QPointer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>

#include "OrbNetwork/BoundedFetch.h"

namespace orb::ChangelogLoader {

namespace {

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
    // A null guard alone is ambiguous: hasContext tells a destroyed context from none given, where
    // the result is still delivered.
    auto deliver = [guard, hasContext = context != nullptr, done = std::move(done)](Result result) {
        if (hasContext && !guard)
            return;
        done(std::move(result));
    };
    if (const QString refused = refusal(url); !refused.isEmpty()) {
        // Queued, so that a refusal too reaches done only after load() has returned.
        QMetaObject::invokeMethod(context ? context : &BoundedFetch::sharedNetwork(), [deliver, refused] { deliver(std::unexpected(refused)); },
            Qt::QueuedConnection);
        return;
    }
    const BoundedFetch::Limits limits { timeoutMilliseconds, maximumBodyBytes,
        QStringLiteral("The changelog can't be read: it is larger than 4 MB.") };
    // Anything that arrived is judged by whether it decodes, whatever the status.
    BoundedFetch::get(url, limits, [deliver](BoundedFetch::Result body) {
        if (!body) {
            deliver(std::unexpected(body.error()));
            return;
        }
        deliver(ChangelogFeed::decode(*body));
    }, network);
}

} // namespace orb::ChangelogLoader
