/*
 * Builds gallery addresses, downloads over the network under a size limit and keeps catalogs in a
 * cache file. Catalog and item requests both go through get(), which checks the address, the
 * redirects, the size and the status before it hands over a body. An item's bytes then go straight
 * to the caller, while a catalog's bytes pass to a worker that decodes and caches them and queues
 * the result back to the loader's thread. cachedCatalog() reads the same cache file without
 * touching the network.
 */
#include "Syntax/GalleryLoader.h"

#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"
#include "Support/Log.h"
#include "Syntax/StoreFiles.h"
#include "Support/WorkPool.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <memory>

namespace tavlon {

namespace {

// HTTPS anywhere; plain HTTP only to this machine (a local stand-in of the gallery).
bool isAllowed(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    // QHostAddress parses numeric addresses and does no name lookup. A name other than "localhost"
    // gives a null address, which is not loopback, even if it would resolve to this machine.
    const QString host = url.host();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

GalleryError error(GalleryError::Kind kind, QString message = {})
{
    return { kind, std::move(message) };
}

} // namespace

QString GalleryError::description() const
{
    // The message is shown as it is for a failed transfer, wrapped in a sentence for an unreadable
    // catalog and ignored for the other kinds. A new kind without a case here would end up with an
    // empty text.
    switch (kind) {
    case Kind::unreachable:
        return QStringLiteral("Tavlon couldn't reach the gallery.");
    case Kind::tooLarge:
        return QStringLiteral("That file is too large to install.");
    case Kind::transferFailed:
        return message;
    case Kind::unreadableCatalog:
        return QStringLiteral("The gallery's catalog couldn't be read: %1").arg(message);
    }
    return {};
}

QString GalleryError::recoverySuggestion() const
{
    if (kind == Kind::unreachable || kind == Kind::transferFailed)
        return QStringLiteral("Check your connection and try again.");
    return {};
}

QUrl GalleryLoader::defaultBaseURL()
{
    return QUrl(QStringLiteral("https://gallery.hollowmere.dev/tavlon/"));
}

QUrl GalleryLoader::baseURL(const std::optional<QString>& environmentValue)
{
    if (!environmentValue || environmentValue->isEmpty())
        return defaultBaseURL();
    QString value = *environmentValue;
    // Resolving a relative address replaces what follows the last slash of the base. Without this
    // slash, a base ending in "/tavlon" would lose that folder when "themes.json" is resolved
    // against it.
    if (!value.endsWith(u'/'))
        value += u'/';
    const QUrl url(value, QUrl::StrictMode);
    // A relative address can't serve as a base. The scheme is not looked at here; get() does that
    // for each request.
    if (!url.isValid() || url.isRelative())
        return defaultBaseURL();
    return url;
}

QUrl GalleryLoader::baseURL()
{
    // A function-local static is set up once, even with several threads calling, so later changes
    // of the variable have no effect.
    static const QUrl base = [] {
        const QByteArray value = qgetenv("TAVLON_GALLERY_URL");
        return baseURL(value.isNull() ? std::nullopt : std::optional<QString>(QString::fromUtf8(value)));
    }();
    return base;
}

std::optional<QString> GalleryLoader::cacheFilePath(GalleryCatalog::Kind kind)
{
    const QString folder = ApplicationFolders::caches();
    if (folder.isEmpty())
        return std::nullopt;
    // fetchCatalog() writes to this path and cachedCatalog() reads from it; for themes the name is
    // "gallery-themes.json".
    return QDir(folder).filePath(QStringLiteral("gallery-%1.json").arg(GalleryCatalog::rawValue(kind)));
}

std::optional<GalleryCatalog> GalleryLoader::cachedCatalog(GalleryCatalog::Kind kind)
{
    const auto path = cacheFilePath(kind);
    if (!path)
        return std::nullopt;
    const auto bytes = StoreFiles::readRegularFile(*path, maximumCatalogBytes);
    if (!bytes)
        return std::nullopt;
    // Stored bytes go through the same strict decoding as a fresh answer, on the calling thread. A
    // file that no longer decodes reads as no cache.
    auto catalog = GalleryCatalog::decode(*bytes);
    return catalog ? std::optional<GalleryCatalog>(std::move(*catalog)) : std::nullopt;
}

std::optional<QUrl> GalleryLoader::itemURL(const QUrl& base, const GalleryCatalog::Item& item)
{
    const QUrl relative(item.file, QUrl::StrictMode);
    // An empty reference would resolve to the base itself, so it is refused beforehand.
    if (!relative.isValid() || item.file.isEmpty())
        return std::nullopt;
    // An absolute address in the item replaces the base entirely, so the result may point to
    // another host; get() still checks its scheme.
    const QUrl resolved = base.resolved(relative);
    if (!resolved.isValid())
        return std::nullopt;
    return resolved;
}

std::optional<QString> GalleryLoader::installName(const GalleryCatalog::Item& item)
{
    // The last component of the path, percent-decoded; QUrl::fileName would turn "%2E%2E" into
    // ".." and say nothing for a trailing slash, so both are checked after decoding.
    const QUrl url(item.file, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // The path is split while still encoded, so that an encoded slash doesn't count as a
    // separator. For "themes/a%2Fb" the last component is "a%2Fb", which decodes to "a/b" and is
    // then refused as a name.
    const QString path = url.path(QUrl::FullyEncoded);
    // Without a slash lastIndexOf() gives -1, so the component starts at 0 and is the whole path.
    const QString encoded = path.mid(path.lastIndexOf(u'/') + 1);
    const QString name = QUrl::fromPercentEncoding(encoded.toUtf8());
    if (!StoreFiles::isSafeFileName(name))
        return std::nullopt;
    return name;
}

GalleryLoader::GalleryLoader(QUrl base, QObject* parent)
    : QObject(parent)
    , base_(std::move(base))
    , network_(new QNetworkAccessManager(this))
{
    // Every redirect is looked at first: never to a less safe scheme, never off HTTPS (but for this
    // machine), so a catalog can never make us read a local file.
    network_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

GalleryLoader::~GalleryLoader() = default;

// A refused address calls done before this method returns; otherwise done runs later, when the
// reply finishes. Callers must cope with both.
void GalleryLoader::get(const QUrl& url, int timeoutMilliseconds, qint64 limit, Finished done)
{
    if (!isAllowed(url)) {
        done(std::unexpected(error(GalleryError::Kind::unreachable)));
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMilliseconds);
    QNetworkReply* reply = network_->get(request);
    // Shared by the handlers below, since it has to outlive this call. It keeps our own reason for
    // stopping a reply, which the reply itself knows merely as a cancellation.
    auto refusal = std::make_shared<std::optional<GalleryError>>();
    // The reason has to be stored before abort(), because aborting makes the reply finish and the
    // finished handler looks at it. The first reason wins if several checks fail.
    const auto refuse = [reply, refusal](GalleryError why) {
        if (!*refusal)
            *refusal = std::move(why);
        reply->abort();
    };
    // Under the manager's redirect policy the reply waits for redirectAllowed before it follows.
    // From an HTTPS address even plain HTTP to this machine is refused, though isAllowed() alone
    // would accept it.
    connect(reply, &QNetworkReply::redirected, reply, [reply, refuse](const QUrl& target) {
        const bool lessSafe = reply->url().scheme().toLower() == u"https" && target.scheme().toLower() != u"https";
        if (!isAllowed(target) || lessSafe)
            refuse(error(GalleryError::Kind::unreachable));
        else
            emit reply->redirectAllowed();
    });
    // A declared length over the limit ends the transfer early. The header may be missing or
    // wrong, so the bytes that arrive are counted as well.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse, limit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit)
            refuse(error(GalleryError::Kind::tooLarge));
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [refuse, limit](qint64 received, qint64) {
        if (received > limit)
            refuse(error(GalleryError::Kind::tooLarge));
    });
    connect(reply, &QNetworkReply::finished, this, [reply, refusal, limit, done = std::move(done)] {
        // The reply is still emitting its signal, so it can't be deleted directly here.
        reply->deleteLater();
        if (*refusal) {
            done(std::unexpected(**refusal));
            return;
        }
        // Zero means that no HTTP answer came. An unknown host thus gives transferFailed with the
        // reply's text, a 404 gives unreachable.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError) {
            // An HTTP error status is an answer we may not use, not a transfer failure.
            const bool answered = status != 0;
            done(std::unexpected(answered ? error(GalleryError::Kind::unreachable)
                                          : error(GalleryError::Kind::transferFailed, reply->errorString())));
            return;
        }
        if (status < 200 || status > 299 || !isAllowed(reply->url())) {
            done(std::unexpected(error(GalleryError::Kind::unreachable)));
            return;
        }
        // Reading one byte past the limit tells a body of exactly the limit, which passes, from a
        // longer one.
        QByteArray body = reply->read(limit + 1);
        if (body.size() > limit) {
            done(std::unexpected(error(GalleryError::Kind::tooLarge)));
            return;
        }
        done(std::move(body));
    });
}

void GalleryLoader::fetchCatalog(
    GalleryCatalog::Kind kind, std::function<void(std::expected<GalleryCatalog, GalleryError>)> done)
{
    // Gives "themes.json" or "languages.json" in the base folder.
    const QUrl url = base_.resolved(QUrl(GalleryCatalog::rawValue(kind) + QStringLiteral(".json")));
    QPointer<GalleryLoader> self(this);
    get(url, catalogTimeoutMilliseconds, maximumCatalogBytes,
        [self, kind, done = std::move(done)](std::expected<QByteArray, GalleryError> body) mutable {
            // A failed download is passed on unchanged and leaves the cache file as it was.
            if (!body) {
                done(std::unexpected(body.error()));
                return;
            }
            // Decoded, and kept when good, away from the main thread.
            workPool()->start(
                [self, kind, bytes = std::move(*body), done = std::move(done)]() mutable {
                    auto decoded = GalleryCatalog::decode(bytes);
                    // Bytes that don't decode are not written, so a bad answer can't replace the
                    // last good catalog. The raw bytes are kept, including keys the decoder
                    // ignores.
                    if (decoded) {
                        if (const auto path = cacheFilePath(kind)) {
                            // A failed write is just logged; the caller still gets the catalog.
                            if (auto written = writeFileAtomically(*path, bytes); !written)
                                qCWarning(TAVLON_LOG("Gallery")).noquote() << "Catalog not cached:" << written.error();
                        }
                    }
                    if (!self)
                        return;
                    QMetaObject::invokeMethod(
                        self.data(),
                        [decoded = std::move(decoded), done = std::move(done)]() mutable {
                            if (decoded)
                                done(std::move(*decoded));
                            else
                                done(std::unexpected(
                                    error(GalleryError::Kind::unreadableCatalog, decoded.error().description())));
                        },
                        Qt::QueuedConnection);
                });
        });
}

void GalleryLoader::downloadItem(
    const GalleryCatalog::Item& item, std::function<void(std::expected<QByteArray, GalleryError>)> done)
{
    const auto url = itemURL(base_, item);
    // An item whose file can't be given a name to install under is refused before anything is
    // downloaded.
    if (!url || !installName(item)) {
        done(std::unexpected(error(GalleryError::Kind::unreachable)));
        return;
    }
    // The size in the catalog serves as an early refusal. When it is absent or too low, get()
    // still applies the limit to what arrives.
    if (item.bytes && *item.bytes > maximumItemBytes) {
        done(std::unexpected(error(GalleryError::Kind::tooLarge)));
        return;
    }
    get(*url, itemTimeoutMilliseconds, maximumItemBytes, std::move(done));
}

} // namespace tavlon
