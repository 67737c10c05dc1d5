#include "ChangelogWindowPresenter.h"

#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include "ChangelogView.h"

namespace orb {

ChangelogWindowPresenter::ChangelogWindowPresenter(QString appName, QUrl feedURL)
    : appName_(std::move(appName))
    , feedURL_(std::move(feedURL))
{
}

ChangelogWindowPresenter::~ChangelogWindowPresenter() { delete window_.data(); }

void ChangelogWindowPresenter::show()
{
    if (!window_) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("orb.changelog.window"));
        window->setWindowTitle(QStringLiteral("What's New in ") + appName_);
        window->setMinimumSize(400, 320);
        auto* view = new ChangelogView(feedURL_, window);
        if (opener_)
            view->setLinkOpener(opener_);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window->resize(480, 560);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        window_ = window;
    }
    window_->show();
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
