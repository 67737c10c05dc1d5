#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

class QSettings;
class QWidget;

namespace orb {

// The "What's New" window of one application: opened on request, and once at launch after the
// application's version changed (any change, a downgrade too). The window is built once and only
// hidden when closed, so it comes back where and as large as it was left.
class ChangelogWindowPresenter {
public:
    // The settings key of the version for which the launch check last ran.
    static constexpr const char* lastSeenVersionKey = "OrbChangelog.LastSeenVersion";

    ChangelogWindowPresenter(QString appName, QUrl feedURL);
    ~ChangelogWindowPresenter();

    void show();
    // Stores `currentVersion`, then opens the window when a different version was stored before.
    void showIfNeeded(const QString& currentVersion, QSettings& settings);
    static bool shouldShow(const std::optional<QString>& lastSeenVersion, const QString& currentVersion);

    QWidget* window() const { return window_; }
    // Opens clicked links; the desktop's browser when not set.
    void setLinkOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }

private:
    QString appName_;
    QUrl feedURL_;
    QPointer<QWidget> window_;
    std::function<void(const QUrl&)> opener_;
};

} // namespace orb
