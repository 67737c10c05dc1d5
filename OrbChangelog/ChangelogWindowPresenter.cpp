#include "ChangelogWindowPresenter.h"

#include <QtCore/QSettings>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include "ChangelogView.h"

namespace orb {

namespace {

// The window closes with Escape where nothing in it takes the key: a pop-up open in it (a menu, a
// list) gets the key first and closes alone. A window-wide Escape shortcut would take the key from
// the pop-up and close both. The desktop's Close key is the host application's to give, as it
// gives it to all of its windows.
class ChangelogWindow : public QWidget {
public:
    ChangelogWindow()
        : QWidget(nullptr, Qt::Window)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Cancel)) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

} // namespace

ChangelogWindowPresenter::ChangelogWindowPresenter(QString appName, QUrl feedURL, Placement placement)
    : appName_(std::move(appName))
    , feedURL_(std::move(feedURL))
    , placement_(std::move(placement))
{
}

ChangelogWindowPresenter::~ChangelogWindowPresenter() { delete window_.data(); }

void ChangelogWindowPresenter::show()
{
    if (!window_) {
        auto* window = new ChangelogWindow;
        window->setObjectName(QStringLiteral("orb.changelog.window"));
        window->setWindowTitle(QStringLiteral("What's New in ") + appName_);
        window->setMinimumSize(minimumContentSize);
        auto* view = new ChangelogView(feedURL_, window);
        if (opener_)
            view->setLinkOpener(opener_);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        if (placement_)
            placement_(window, contentSize);
        else
            window->resize(contentSize);
        window_ = window;
    }
    window_->show();
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
}

void ChangelogWindowPresenter::showIfNeeded(const QString& currentVersion, QSettings& settings)
{
    const QVariant stored = settings.value(QLatin1String(lastSeenVersionKey));
    std::optional<QString> lastSeen;
    if (stored.isValid() && stored.canConvert<QString>())
        lastSeen = stored.toString();
    settings.setValue(QLatin1String(lastSeenVersionKey), currentVersion);
    if (shouldShow(lastSeen, currentVersion))
        show();
}

bool ChangelogWindowPresenter::shouldShow(const std::optional<QString>& lastSeenVersion, const QString& currentVersion)
{
    return lastSeenVersion && *lastSeenVersion != currentVersion;
}

} // namespace orb
