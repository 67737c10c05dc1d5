/*
 * Builds the About dialog and wires the update feed's outcomes to message boxes. The dialog's
 * button sends its click to the update controller, and the controller's availability signal drives
 * the button's enabled state and tooltip. What a check finds does not come back to the dialog: it
 * arrives as signals of the feed updater, which the free function below answers with boxes of
 * their own.
 */
#include "AboutBox.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "App/FeedUpdater.h"
#include "App/UpdaterController.h"

namespace tavlon {

AboutBox::AboutBox(UpdaterController& updater, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("tavlon.about.window"));
    setWindowTitle(QStringLiteral("About Tavlon"));
    auto* layout = new QVBoxLayout(this);
    // The window takes the layout's size hint and cannot be resized by the user; it grows or
    // shrinks by itself when a label's text changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* name = new QLabel(QStringLiteral("Tavlon"), this);
    QFont font = name->font();
    // Relative to the label's default font, so the name scales with the user's settings: 10 points
    // become 16.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    name->setFont(font);
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()), this);
    version->setObjectName(QStringLiteral("tavlon.about.version"));
    auto* check = new QPushButton(QStringLiteral("Check for Updates…"), this);
    check->setObjectName(QStringLiteral("tavlon.about.checkForUpdates"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and pressing Enter in the
    // window would then start an update check.
    check->setAutoDefault(false);
    for (QWidget* widget :
        { static_cast<QWidget*>(name), static_cast<QWidget*>(version), static_cast<QWidget*>(check) })
        layout->addWidget(widget, 0, Qt::AlignHCenter);
    const auto follow = [check](bool canCheck) {
        check->setEnabled(canCheck);
        check->setToolTip(canCheck ? QStringLiteral("Check for a newer version of Tavlon")
                                   : QStringLiteral("Update checks are unavailable in this build"));
    };
    // The signal reports only later changes, so the present state is applied once by hand. Without
    // this the button would stay enabled with no tooltip until the first change.
    follow(updater.canCheckForUpdates());
    // The button is the connection's context: the connection goes when the button does, so the
    // lambda's captured pointer is not used after that.
    connect(&updater, &UpdaterController::canCheckForUpdatesChanged, check, follow);
    connect(check, &QPushButton::clicked, &updater, &UpdaterController::checkForUpdates);
}

// Call once per updater: each call adds its own connections, so a second one would show every
// prompt twice.
void connectUpdatePrompts(UpdaterController& updater)
{
    // Only a feed updater has these signals; with another kind of updater no prompt is connected.
    auto* feed = qobject_cast<FeedUpdater*>(&updater.updater());
    if (!feed)
        return;
    QObject::connect(feed, &FeedUpdater::updateFound, feed, [](const UpdateRelease& release) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tavlon"),
            QStringLiteral("Tavlon %1 is available.").arg(release.version));
        box.setInformativeText(QStringLiteral("You have version %1.").arg(QCoreApplication::applicationVersion()));
        QPushButton* open = box.addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        box.exec();
        // Escape or closing the box counts as "Later", its only button with the reject role, so
        // the page opens on an explicit click alone.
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
