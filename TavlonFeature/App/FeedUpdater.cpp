/*
 * Checks a signed version feed on request or by timer and reports the outcome through signals. A
 * check fetches the feed, then its signature, and hands both to finish, which verifies the bytes
 * before parsing them and compares the version last. The started and checking flags together
 * decide whether a check may begin, so at most one runs at a time.
 */
#include "App/FeedUpdater.h"
#include "Support/WebAddress.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "Support/Log.h"

namespace tavlon {

namespace {

// Feeds are small; anything larger is not one.
constexpr qint64 maximumFeedSize = 64 * 1024;

FeedUpdater::Fetch networkFetch(QObject* owner)
{
    // The manager belongs to the owner and goes with it, so the returned function must not be
    // called after the owner is destroyed.
    auto* manager = new QNetworkAccessManager(owner);
    return [manager](const QUrl& url, std::function<void(std::optional<QByteArray>)> done) {
        QNetworkRequest request(url);
        // A stalled transfer has to end, because the updater refuses new checks until the callback
        // has run.
        request.setTransferTimeout(30'000);
        QNetworkReply* reply = manager->get(request);
        // abort() makes the reply finish with an error, so an oversized download reaches the
        // callback once, as none, through the handler below.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > maximumFeedSize)
                reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
            // Deleted later, not at once, because the reply is still emitting this signal.
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) {
                done(std::nullopt);
                return;
            }
            // Reads one byte past the limit so that finish can tell an oversized document from one
            // of exactly 64 KiB.
            done(reply->read(maximumFeedSize + 1));
        });
    };
}


} // namespace

FeedUpdater::FeedUpdater(QUrl feedAddress, QString currentVersion, Verify verify, Fetch fetch, QObject* parent)
    : Updater(parent)
    , feedAddress_(std::move(feedAddress))
    , currentVersion_(std::move(currentVersion))
    , verify_(std::move(verify))
    , fetch_(fetch ? std::move(fetch) : networkFetch(this))
{
    automaticTimer_.setInterval(automaticCheckInterval);
    connect(&automaticTimer_, &QTimer::timeout, this, [this] { checkForUpdatesInBackground(); });
}

void FeedUpdater::start()
{
    // A second call must not restart the timer, which would postpone the next automatic check.
    if (started_)
        return;
    started_ = true;
    // The timer only fires after a full interval, so starting does not itself trigger a check.
    if (automatic_)
        automaticTimer_.start();
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    // Before start the choice is only remembered, and start acts on it. Turning it on again while
    // the timer runs begins a new 24-hour interval.
    automatic_ = on;
    if (on && started_)
        automaticTimer_.start();
    else
        automaticTimer_.stop();
}

void FeedUpdater::setChecking(bool checking)
{
    if (checking_ == checking)
        return;
    checking_ = checking;
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void FeedUpdater::check(bool userInitiated)
{
    // A request made before start or during a running check is dropped without a signal, even when
    // the user made it.
    if (!canCheckForUpdates())
        return;
    setChecking(true);
    // The fetch may call back after this object is gone, so both callbacks test the guarded
    // pointer first.
    QPointer<FeedUpdater> self(this);
    fetch_(feedAddress_, [self, userInitiated](std::optional<QByteArray> feed) {
        if (!self)
            return;
        if (!feed) {
            self->finish(userInitiated, std::nullopt, std::nullopt);
            return;
        }
        QUrl signatureAddress = self->feedAddress_;
        // The suffix goes on the path, so a query stays behind it: /feed.json?a=1 becomes
        // /feed.json.sig?a=1.
        signatureAddress.setPath(signatureAddress.path() + QStringLiteral(".sig"));
        self->fetch_(signatureAddress, [self, userInitiated, feed](std::optional<QByteArray> signature) {
            if (self)
                self->finish(userInitiated, feed, signature);
        });
    });
}

void FeedUpdater::finish(
    bool userInitiated, const std::optional<QByteArray>& feed, const std::optional<QByteArray>& signature)
{
    // Cleared before any result is signalled, so a receiver can start another check right away.
    setChecking(false);
    const auto fail = [&](const QString& reason) {
        qCWarning(TAVLON_LOG("Updates")).noquote() << "Update check failed:" << reason;
        if (userInitiated)
            emit checkFailed(reason);
    };
    // The size is tested again here because a supplied fetch need not apply the limit.
    if (!feed || !signature || feed->size() > maximumFeedSize) {
        fail(QStringLiteral("The update information could not be downloaded."));
        return;
    }
    const QByteArray rawSignature
        = QByteArray::fromBase64(signature->trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // Malformed Base64 decodes to an empty array, so it is refused like a wrong signature. Without
    // a verify function every feed is refused.
    if (rawSignature.isEmpty() || !verify_ || !verify_(*feed, rawSignature)) {
        fail(QStringLiteral("The update information is not signed by the maker of Tavlon."));
        return;
    }
    const std::optional<UpdateRelease> release = parseFeed(*feed);
    if (!release) {
        fail(QStringLiteral("The update information could not be read."));
        return;
    }
    if (compareVersions(release->version, currentVersion_) > 0)
        emit updateFound(*release);
    else if (userInitiated)
        emit upToDate();
}

std::optional<UpdateRelease> FeedUpdater::parseFeed(const QByteArray& feed)
{
    // Invalid JSON yields a null document, which is not an object either.
    const QJsonDocument document = QJsonDocument::fromJson(feed);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing or non-string value becomes an empty string and is refused below.
    const QString version = object.value(QStringLiteral("version")).toString().trimmed();
    const QUrl page(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (version.isEmpty() || !isWebAddress(page))
        return std::nullopt;
    return UpdateRelease { version, page };
}

int FeedUpdater::compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // Parts beyond the end count as 0, so "1.4" equals "1.4.0". A part that is not a whole
        // number also counts as 0.
        const qlonglong x = i < left.size() ? left[i].toLongLong() : 0;
        const qlonglong y = i < right.size() ? right[i].toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace tavlon
