#pragma once

#include <QtCore/QUrl>

#include <expected>
#include <functional>

#include "ChangelogFeed.h"

class QNetworkAccessManager;
class QObject;

namespace orb {

// Fetches and decodes a changelog feed. The HTTP status is not looked at: an error page fails as a
// feed that can't be read. Only https addresses are fetched (http only on this machine, for tests),
// at most 4 MiB of a body is read, and a server that stalls gives up after 60 seconds.
namespace ChangelogLoader {

inline constexpr qint64 maximumBodyBytes = 4 * 1024 * 1024;
inline constexpr int timeoutMilliseconds = 60000;

using Result = std::expected<ChangelogFeed, QString>;

// Why `url` is not fetched, or an empty text when it may be.
QString refusal(const QUrl& url);

// Starts the fetch; `done` runs on the main thread with the feed or the error's text, unless
// `context` is gone by then (a reply for a closed view is dropped).
void load(const QUrl& url, QObject* context, std::function<void(Result)> done, QNetworkAccessManager* network = nullptr);

} // namespace ChangelogLoader

} // namespace orb
