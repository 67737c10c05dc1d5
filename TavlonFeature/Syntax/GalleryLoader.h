#pragma once

#include "Syntax/GalleryCatalog.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <expected>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tavlon {

// What went wrong fetching from the gallery.
struct GalleryError {
    enum class Kind {
        // The gallery's address, an item's address or the answer was not one we may use.
        unreachable,
        // The file (or catalog) is larger than allowed.
        tooLarge,
        // The transfer failed (no network, time-out, unknown host); the message says how.
        transferFailed,
        // The catalog's bytes are not a catalog.
        unreadableCatalog,
    };
    Kind kind = Kind::unreachable;
    QString message;

    QString description() const;
    QString recoverySuggestion() const;
    friend bool operator==(const GalleryError&, const GalleryError&) = default;
};

// Fetches the gallery's catalogs (keeping the last good one of each kind in a cache file for
// offline use) and downloads item files, over HTTPS only (plain HTTP only to this machine, for
// tests). Every answer is size-capped while it arrives; a non-2xx answer is unreachable; redirects
// never lead to a less safe scheme or off HTTPS. Downloaded bytes are data for the theme and
// language stores, never run. Main thread; the completion runs there.
class GalleryLoader : public QObject {
    Q_OBJECT
public:
    // Item files and catalogs larger than these are refused.
    static constexpr qint64 maximumItemBytes = 4 * 1024 * 1024;
    static constexpr qint64 maximumCatalogBytes = 16 * 1024 * 1024;
    static constexpr int catalogTimeoutMilliseconds = 15000;
    static constexpr int itemTimeoutMilliseconds = 30000;

    // The base address from the variable's value ("/" appended when missing), or the built-in
    // default when there is none or it forms no URL.
    static QUrl baseURL(const std::optional<QString>& environmentValue);
    // The process's base address, from "TAVLON_GALLERY_URL" as it was at first use.
    static QUrl baseURL();
    static QUrl defaultBaseURL();
    // Where the last good catalog of a kind is kept; none without a caches folder.
    static std::optional<QString> cacheFilePath(GalleryCatalog::Kind kind);
    // The catalog kept for a kind, when the cache file holds one.
    static std::optional<GalleryCatalog> cachedCatalog(GalleryCatalog::Kind kind);
    // The name to install an item's file under: the last component of its address, decoded; none
    // when that is empty, "." or "..", or holds "/" or NUL.
    static std::optional<QString> installName(const GalleryCatalog::Item& item);
    // The absolute address of an item's file, when it forms one.
    static std::optional<QUrl> itemURL(const QUrl& base, const GalleryCatalog::Item& item);

    explicit GalleryLoader(QUrl base = baseURL(), QObject* parent = nullptr);
    ~GalleryLoader() override;

    const QUrl& base() const { return base_; }

    void fetchCatalog(GalleryCatalog::Kind kind, std::function<void(std::expected<GalleryCatalog, GalleryError>)> done);
    void downloadItem(
        const GalleryCatalog::Item& item, std::function<void(std::expected<QByteArray, GalleryError>)> done);

private:
    using Finished = std::function<void(std::expected<QByteArray, GalleryError>)>;
    // GET with a time-out and a running size cap; the completion gets the body of a 2xx answer.
    void get(const QUrl& url, int timeoutMilliseconds, qint64 limit, Finished done);

    QUrl base_;
    QNetworkAccessManager* network_ = nullptr;
};

} // namespace tavlon
