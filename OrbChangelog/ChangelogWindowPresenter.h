#pragma once

#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

class QSettings;
class QWidget;

namespace orb {

// The "What's New" window of one application: opened on request, and once at launch after the
// application's version changed (any change, a downgrade too). The window is built once and only
// hidden when closed, so it comes back where and as large as it was left. Escape and the
// desktop's Close key (Ctrl+W) close it, as they close other tool windows; Escape first closes
// a pop-up open in it.
class ChangelogWindowPresenter {
public:
    // The settings key of the version for which the launch check last ran.
    static constexpr const char* lastSeenVersionKey = "OrbChangelog.LastSeenVersion";
    // The size of the window's content where the screen has the room, and the least it takes.
    static constexpr QSize contentSize { 480, 560 };
    static constexpr QSize minimumContentSize { 400, 320 };

    // Sizes and places the window before it first shows, given the size it asks for: the
    // application's own placement, the one its other windows open with. Without one the window
    // takes that size and the desktop places it.
    using Placement = std::function<void(QWidget* window, QSize wanted)>;

    ChangelogWindowPresenter(QString appName, QUrl feedURL, Placement placement = {});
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
    Placement placement_;
    QPointer<QWidget> window_;
    std::function<void(const QUrl&)> opener_;
};

} // namespace orb
