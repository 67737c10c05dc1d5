#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include "App/UpdaterController.h"

namespace tavlon {

// The newest release a feed announces.
struct UpdateRelease {
    QString version;
    // The web page where the release can be downloaded (http or https only).
    QUrl page;
    bool operator==(const UpdateRelease&) const = default;
};

// An updater that reads a version feed: a JSON object {"version": "1.4.0", "url": "https://…"} at
// the feed address, with its signature (Base64) at the same address plus ".sig". The feed counts
// only when the signature verifies against the build's public key; nothing is ever downloaded
// besides the feed, and nothing is installed or run: a newer release is announced, and the user
// gets its web page. Main thread.
class FeedUpdater : public Updater {
    Q_OBJECT
public:
    static constexpr std::chrono::hours automaticCheckInterval { 24 };

    // Fetches a document; calls `done` once, on the main thread, with its bytes or none.
    using Fetch = std::function<void(const QUrl&, std::function<void(std::optional<QByteArray>)> done)>;
    // Whether the signature (raw bytes) is valid for the data under the configured key.
    using Verify = std::function<bool(const QByteArray& data, const QByteArray& signature)>;

    // `fetch` none: a plain network fetch. `currentVersion`: the running application's version.
    FeedUpdater(QUrl feedAddress, QString currentVersion, Verify verify, Fetch fetch = {}, QObject* parent = nullptr);

    void start() override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    void checkForUpdatesInBackground() override { check(false); }
    void checkForUpdates() override { check(true); }
    // Started and no check running.
    bool canCheckForUpdates() const override { return started_ && !checking_; }

    bool automaticallyChecksForUpdates() const { return automatic_; }

    // The release a feed document announces; none when it is not such an object or its page is
    // not a web address.
    static std::optional<UpdateRelease> parseFeed(const QByteArray& feed);
    // Dotted versions compared number by number ("1.10" after "1.9"; missing parts are 0);
    // negative, zero or positive.
    static int compareVersions(const QString& a, const QString& b);

signals:
    // A release newer than the running one (after any check).
    void updateFound(const tavlon::UpdateRelease& release);
    // A check the user asked for found nothing newer.
    void upToDate();
    // A check the user asked for failed; the text says why. Background checks fail silently.
    void checkFailed(const QString& reason);

private:
    void check(bool userInitiated);
    void finish(bool userInitiated, const std::optional<QByteArray>& feed, const std::optional<QByteArray>& signature);
    void setChecking(bool checking);

    QUrl feedAddress_;
    QString currentVersion_;
    Verify verify_;
    Fetch fetch_;
    QTimer automaticTimer_;
    bool started_ = false;
    bool checking_ = false;
    bool automatic_ = false;
};

} // namespace tavlon
