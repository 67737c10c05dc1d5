/*
 * Turns the three outcomes of an update check into message boxes: a newer release, nothing newer,
 * or a failure with its reason. The connections belong to the feed updater itself and end with it,
 * so nothing has to be kept or disconnected by the caller.
 */
#include "UpdatePrompts.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include "App/FeedUpdater.h"
#include "App/UpdaterController.h"

namespace tavlon {

void connectUpdatePrompts(UpdaterController& updater)
{
    // Other kinds of updater lack these signals and are left without prompts.
    auto* feed = qobject_cast<FeedUpdater*>(&updater.updater());
    if (!feed)
        return;
    QObject::connect(feed, &FeedUpdater::updateFound, feed, [](const UpdateRelease& release) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tavlon"),
            QStringLiteral("Tavlon %1 is available.").arg(release.version));
        box.setInformativeText(QStringLiteral("You have version %1.").arg(QCoreApplication::applicationVersion()));
        QPushButton* open = box.addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        // Runs a nested event loop: the application goes on working while the box waits for its
        // answer.
        box.exec();
        if (box.clickedButton() == open)
            QDesktopServices::openUrl(release.page);
    });
    QObject::connect(feed, &FeedUpdater::upToDate, feed, [] {
        QMessageBox::information(
            nullptr, QStringLiteral("Tavlon"), QStringLiteral("You're up to date."), QMessageBox::Ok);
    });
    QObject::connect(feed, &FeedUpdater::checkFailed, feed, [](const QString& reason) {
        QMessageBox::warning(nullptr, QStringLiteral("Tavlon"), reason, QMessageBox::Ok);
    });
}

} // namespace tavlon
