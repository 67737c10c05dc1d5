#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QColor>

#include <functional>
#include <optional>

#include "AppsFeed.h"

class QNetworkAccessManager;

namespace orb {

// The network and the cache of the apps feed.
namespace AppsLoader {

inline constexpr int timeoutMilliseconds = 10000;
inline constexpr qint64 maximumBodyBytes = 4 * 1024 * 1024;

using Result = std::expected<QList<AppsFeed::Entry>, QString>;

// "orb-apps.json" in the cache folder named by the application's organisation domain (else
// "dev.hollowmere.orb"); empty when the user has no cache folder.
QString defaultCacheFilePath();

// Fetches and decodes the feed; a feed that decodes is written unchanged to `cacheFilePath`
// (atomically; a failure to write is ignored). Only http and https addresses are fetched; the HTTP
// status is not looked at. `done` runs on the main thread unless `context` is gone.
void fetch(const QUrl& url, const QString& cacheFilePath, QObject* context, std::function<void(Result)> done,
    QNetworkAccessManager* network = nullptr);

// The cached feed, or none when there is none or it does not decode.
std::optional<AppsFeed> cachedFeed(const QString& cacheFilePath);

} // namespace AppsLoader

// The catalog of the maker's other applications: starts from the cached feed and is refreshed from
// the network when asked. One shared instance serves every view; main thread.
class AppsCatalog : public QObject {
    Q_OBJECT
public:
    // A catalog over its own cache file (tests); the shared one uses the default.
    explicit AppsCatalog(QString cacheFilePath, QObject* parent = nullptr);
    static AppsCatalog& shared();
    // "ORB_APPS_FEED_URL" when it holds a URL, else the maker's "/apps.json"; worked out once.
    static QUrl defaultFeedURL();
    // The address a value of "ORB_APPS_FEED_URL" gives: itself when it forms a URL, else the built-in one.
    static QUrl feedURL(const QString& environmentValue);

    const QList<AppsFeed::Entry>& apps() const { return apps_; }
    const std::optional<QString>& loadError() const { return loadError_; }
    bool isLoading() const { return isLoading_; }
    bool hasLoaded() const { return hasLoaded_; }
    QList<AppsFeed::Entry> apps(const QString& excludingSlug) const { return AppsFeed::excluding(apps_, excludingSlug); }

    // A fetch unless one succeeded already.
    void loadIfNeeded(const QUrl& url);
    // A fetch unless one is under way; a failure shows only while nothing is listed.
    void reload(const QUrl& url);

    // For tests: the network the catalog fetches through.
    void setNetwork(QNetworkAccessManager* network) { network_ = network; }

signals:
    void appsChanged();
    void loadErrorChanged();
    void loadingChanged();

private:
    QString cacheFilePath_;
    QList<AppsFeed::Entry> apps_;
    std::optional<QString> loadError_;
    bool isLoading_ = false;
    bool hasLoaded_ = false;
    QNetworkAccessManager* network_ = nullptr;
};

// The maker's web page and domain, opened by the footer, the failure panel and the menu.
QUrl makerWebPage();
QString makerDomain();

// An opaque colour from six hexadecimal digits with or without one leading "#" (spaces and tabs
// around are ignored); none for anything else.
std::optional<QColor> hexColor(const QString& text);

// Opens a web address (http or https only); the desktop's browser unless replaced (tests).
void openWebAddress(const QUrl& url);
void setWebAddressOpener(std::function<void(const QUrl&)> opener);

} // namespace orb
