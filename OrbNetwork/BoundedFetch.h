#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <expected>
#include <functional>

class QNetworkAccessManager;

namespace orb {

// The one way the maker's feeds (the changelog, the app list) are fetched: a GET that follows only
// redirects that are no less safe, gives up on a server that stalls, and reads at most a capped
// body. The HTTP status is not looked at: whatever body arrives is the caller's to judge.
namespace BoundedFetch {

struct Limits {
    int timeoutMilliseconds = 0;
    qint64 maximumBodyBytes = 0;
    // The error when the body is larger than the cap.
    QString tooLargeMessage;
};

using Result = std::expected<QByteArray, QString>;

// The network manager fetches go through unless given one; made on first use, on the main thread.
QNetworkAccessManager& sharedNetwork();

// Starts the GET; `done` runs once, on the main thread, with the body, or with `tooLargeMessage`
// when the body passed the cap, or with the network's error text when a transport failure
// brought no body and no HTTP status.
void get(const QUrl& url, const Limits& limits, std::function<void(Result)> done,
    QNetworkAccessManager* network = nullptr);

} // namespace BoundedFetch

} // namespace orb
