/*
 * Keeps a list of applications that is filled at once from a cache file and later replaced by the
 * list fetched from the web. The catalog's constructor reads the cache; reload has
 * AppsLoader::fetch download and decode the feed, store its bytes for the next start and hand the
 * entries to the catalog's callback. The loading flags change only in reload and that callback,
 * and signals announce the new state. The remaining functions parse colours and open web addresses
 * through one replaceable function.
 */
#include "AppsCatalog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtGui/QColor>
#include <QtGui/QDesktopServices>

#include "OrbNetwork/BoundedFetch.h"

namespace orb {

namespace {

bool isWebAddress(const QUrl& url) { return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"); }

// Returns a reference to the one stored function, so setWebAddressOpener can replace it in place.
std::function<void(const QUrl&)>& opener()
{
    static std::function<void(const QUrl&)> open = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return open;
}

void writeCache(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty())
        return;
    // The folder is ours: private when we make it.
    const QString folder = QFileInfo(path).absolutePath();
    // Only the last folder is narrowed: one that exists keeps its permissions, and parents made by
    // mkpath get the default ones.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Until commit the bytes sit in a temporary file, so a short write leaves the previous cache
    // as it was.
    if (file.write(bytes) == bytes.size() && file.flush())
        file.commit();
    else
        file.cancelWriting();
}

} // namespace

namespace AppsLoader {

QString defaultCacheFilePath()
{
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (caches.isEmpty())
        return {};
    const QString domain = QCoreApplication::organizationDomain();
    return caches + QLatin1Char('/') + (domain.isEmpty() ? QStringLiteral("dev.hollowmere.orb") : domain)
        + QStringLiteral("/orb-apps.json");
}

std::optional<AppsFeed> cachedFeed(const QString& cacheFilePath)
{
    const QFileInfo info(cacheFilePath);
    // A file of exactly 4194304 bytes still passes. Refusing a larger one here keeps the capped
    // read below from handing the decoder a cut-off text.
    if (cacheFilePath.isEmpty() || !info.isFile() || info.size() > maximumBodyBytes)
        return std::nullopt;
    QFile file(cacheFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto feed = AppsFeed::decode(file.read(maximumBodyBytes));
    return feed ? std::optional<AppsFeed>(*feed) : std::nullopt;
}

void fetch(const QUrl& url, const QString& cacheFilePath, QObject* context, std::function<void(Result)> done,
    QNetworkAccessManager* network)
{
    // The pointer turns null when the context is destroyed, so a late reply is dropped, though a
    // good body is still cached.
    QPointer<QObject> guard(context);
    auto deliver = [guard, done = std::move(done)](Result result) {
        if (guard)
            done(std::move(result));
    };
    if (!isWebAddress(url)) {
        // Queued, so that `done` runs from the event loop and not inside the caller's own call to
        // fetch.
        QMetaObject::invokeMethod(context, [deliver] { deliver(std::unexpected(QStringLiteral("The app list address must be a web address."))); },
            Qt::QueuedConnection);
        return;
    }
    const BoundedFetch::Limits limits { timeoutMilliseconds, maximumBodyBytes,
        QStringLiteral("The app list can't be read: it is larger than 4 MB.") };
    BoundedFetch::get(url, limits, [deliver, cacheFilePath](BoundedFetch::Result body) {
        if (!body) {
            deliver(std::unexpected(body.error()));
            return;
        }
        auto feed = AppsFeed::decode(*body);
        if (!feed) {
            deliver(std::unexpected(feed.error()));
            return;
        }
        // Written only after decoding succeeded, so a bad reply can't displace the last good list.
        writeCache(cacheFilePath, *body);
        deliver(feed->apps);
    }, network);
}

} // namespace AppsLoader

AppsCatalog::AppsCatalog(QString cacheFilePath, QObject* parent)
    : QObject(parent)
    , cacheFilePath_(std::move(cacheFilePath))
{
    // hasLoaded_ stays false here, so a list from the cache doesn't stop loadIfNeeded from
    // fetching.
    if (const auto cached = AppsLoader::cachedFeed(cacheFilePath_))
        apps_ = cached->apps;
}

AppsCatalog& AppsCatalog::shared()
{
    // Never deleted, so it outlives every view. The first call fixes the cache path, so the
    // organisation domain must be set before it.
    static auto* catalog = new AppsCatalog(AppsLoader::defaultCacheFilePath());
    return *catalog;
}

QUrl AppsCatalog::feedURL(const QString& environmentValue)
{
    const QUrl configured(environmentValue, QUrl::StrictMode);
    // A relative text such as "apps.json" is valid but has no scheme, so the built-in address is
    // used. Other schemes, such as "file", pass here and are refused by fetch.
    if (configured.isValid() && !configured.scheme().isEmpty())
        return configured;
    return QUrl(QStringLiteral("https://hollowmere.dev/apps.json"));
}

QUrl AppsCatalog::defaultFeedURL()
{
    static const QUrl url = feedURL(qEnvironmentVariable("ORB_APPS_FEED_URL"));
    return url;
}

void AppsCatalog::loadIfNeeded(const QUrl& url)
{
    if (!hasLoaded_)
        reload(url);
}

void AppsCatalog::reload(const QUrl& url)
{
    // A call during a fetch is dropped together with its address, even if that differs from the
    // one being fetched.
    if (isLoading_)
        return;
    isLoading_ = true;
    emit loadingChanged();
    AppsLoader::fetch(url, cacheFilePath_, this, [this](AppsLoader::Result result) {
        // All members are settled before the first signal goes out, so slots read the finished
        // state.
        isLoading_ = false;
        const std::optional<QString> oldError = loadError_;
        if (result) {
            apps_ = *result;
            hasLoaded_ = true;
            loadError_.reset();
            emit appsChanged();
        } else {
            // With cached entries listed, a failure leaves no error; hasLoaded_ isn't touched, so
            // a first fetch that failed is tried again by loadIfNeeded.
            loadError_ = apps_.isEmpty() ? std::optional<QString>(result.error()) : std::nullopt;
        }
        if (loadError_ != oldError)
            emit loadErrorChanged();
        emit loadingChanged();
    }, network_);
}

QUrl makerWebPage() { return QUrl(QStringLiteral("https://hollowmere.dev")); }
QString makerDomain() { return QStringLiteral("hollowmere.dev"); }

std::optional<QColor> hexColor(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    QStringView digits = QStringView(text).mid(start, end - start);
    if (digits.startsWith(u'#'))
        digits = digits.mid(1);
    // Just one "#" was removed, so "##1E90FF" still has seven characters and is refused, as is the
    // short form "#FFF".
    if (digits.size() != 6)
        return std::nullopt;
    // Checked by hand because toUInt is given no success flag and returns 0 on failure, which
    // would pass for black.
    for (const QChar c : digits) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    // "#1E90FF" gives red 30, green 144 and blue 255.
    const uint value = digits.toUInt(nullptr, 16);
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

void openWebAddress(const QUrl& url)
{
    // An empty function set as the opener makes this do nothing instead of throwing.
    if (isWebAddress(url) && opener())
        opener()(url);
}

void setWebAddressOpener(std::function<void(const QUrl&)> open) { opener() = std::move(open); }

} // namespace orb
