#pragma once

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>

#include "ChangelogFeed.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextBrowser;

namespace orb {

// Loads one changelog feed and shows it: a busy indicator while it loads, a failure panel with
// "Try Again", or the releases with their sections of changes. Loads each time it is shown.
class ChangelogView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };

    explicit ChangelogView(QUrl feedURL, QWidget* parent = nullptr);

    State state() const { return state_; }
    // Opens a clicked link (only http and https links reach it); the desktop's browser by default.
    void setLinkOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }

    // Shows a loaded feed or a failure, as a load does when it ends.
    void showFeed(const ChangelogFeed& feed);
    void showFailure(const QString& message);
    // "Try Again": back to loading at once, then a new load.
    void retry();

    // The releases as the view shows them, one HTML block each.
    static QStringList releaseBlocks(const ChangelogFeed& feed, const QPalette& palette);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void setState(State state);

    QUrl feedURL_;
    State state_ = State::loading;
    int loadGeneration_ = 0;
    int showGeneration_ = 0;
    std::function<void(const QUrl&)> opener_;
    QStackedWidget* stack_ = nullptr;
    QLabel* failureMessage_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
    QTextBrowser* releases_ = nullptr;
};

} // namespace orb
