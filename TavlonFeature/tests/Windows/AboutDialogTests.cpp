/*
 * Builds the about dialog, mostly on a bridge made by the test, and checks what its labels, icon
 * and update button show. The version line comes from a static function that takes two variants
 * or, without arguments, reads the application's version and its build property. The update button
 * is driven through the bridge alone: the tests change the bridge and then look at the button. The
 * application version, the icon theme and the shared window belong to the whole process, so the
 * order of steps matters where a test touches them.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <QtCore/QFile>
#include <QtGui/QImage>

#include "BuildLocations.h"
#include "Support/ApplicationIcon.h"
#include "Windows/AboutDialog.h"
#include "Windows/UpdateCheckBridge.h"
#include "WindowsTestSupport.h"

using namespace tavlon;

namespace {

TEST(AboutDialog, VersionLineFallsBackForMissingOrNonTextValues)
{
    // Each half of the line falls back on its own: version 2.3.1 without a build gives 2.3.1 (1).
    // Only text counts, so the numbers 7 and 118 give 1.0 (1), and empty strings do the same.
    const struct {
        QVariant shortVersion;
        QVariant build;
        const char* expected;
    } cases[] = {
        { {}, {}, "Version 1.0 (1)" },
        { QStringLiteral("2.3.1"), QStringLiteral("118"), "Version 2.3.1 (118)" },
        { QStringLiteral("2.3.1"), {}, "Version 2.3.1 (1)" },
        { 7, 118, "Version 1.0 (1)" },
        { QString(), QString(), "Version 1.0 (1)" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(AboutDialog::versionText(test.shortVersion, test.build), test.expected) << test.expected;
}

TEST(AboutDialog, ShowsTheNameVersionAndACopyrightOfThisYear)
{
    UpdateCheckBridge bridge;
    AboutDialog dialog(bridge);
    EXPECT_EQ(dialog.windowTitle(), "About Tavlon");
    EXPECT_EQ(dialog.findChild<QLabel*>("tavlon.about.name")->text(), "Tavlon");
    EXPECT_EQ(dialog.versionLabel()->text(), AboutDialog::versionText());
    EXPECT_TRUE(dialog.versionLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    const QString copyright = dialog.findChild<QLabel*>("tavlon.about.copyright")->text();
    // The year is read from the clock when the test runs, so the expectation stays right in later
    // years.
    EXPECT_TRUE(copyright.contains(QString::number(QDate::currentDate().year()))) << copyright.toStdString();
    EXPECT_EQ(dialog.width(), 300);
    // Equal minimum and maximum sizes are how a Qt widget is kept from being resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
}

TEST(AboutDialog, ShowsTheApplicationIconThatTheDesktopEntryNames)
{
    QIcon::setThemeName(QString()); // no icon theme: the built-in copy
    AboutDialog dialog;
    const auto* icon = dialog.findChild<QLabel*>(QStringLiteral("tavlon.about.icon"));
    // A null label must stop the test here, because the next line dereferences it.
    ASSERT_TRUE(icon);
    const QImage shown = icon->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    // Drawn, not blank: the middle of the icon is opaque.
    EXPECT_EQ(qAlpha(shown.pixel(shown.width() / 2, shown.height() / 2)), 255);

    QFile entry(tavlon::testing::sourcePath("Tavlon/Tavlon.desktop.in"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The newlines on both sides make this match a whole line, so a longer icon name or a key that
    // merely ends in Icon does not pass.
    EXPECT_TRUE(entry.readAll().contains(QByteArray("\nIcon=") + applicationIconName + '\n'));
    EXPECT_TRUE(QFile::exists(tavlon::testing::sourcePath("TavlonFeature/Support/icons/") + QLatin1String(applicationIconName)
        + QStringLiteral(".svg")));
}

TEST(AboutDialog, TheUpdateButtonFollowsTheBridge)
{
    UpdateCheckBridge bridge;
    AboutDialog dialog(bridge);
    QPushButton* button = dialog.checkForUpdatesButton();
    EXPECT_EQ(button->text(), "Check for Updates…");
    // The bridge has not been told that it can check, and the dialog already shows that when it is
    // built.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "Update checks are unavailable in this build");

    bridge.setCanCheck(true);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "Check for a newer version of Tavlon");

    // No action installed: pressing does nothing.
    button->click();
    int checks = 0;
    bridge.setAction([&checks] { ++checks; });
    button->click();
    EXPECT_EQ(checks, 1);

    // The action is still installed here, but Qt ignores click() on a disabled button, so the
    // count stays at 1.
    bridge.setCanCheck(false);
    EXPECT_FALSE(button->isEnabled());
    button->click();
    EXPECT_EQ(checks, 1);
}

TEST(AboutDialog, ReadsTheApplicationsVersionAndBuild)
{
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.1"));
    qApp->setProperty(AboutDialog::buildProperty, QStringLiteral("118"));
    EXPECT_EQ(AboutDialog::versionText(), "Version 2.3.1 (118)");
    // An invalid QVariant removes the dynamic property, which brings back the fallback build of 1.
    qApp->setProperty(AboutDialog::buildProperty, QVariant());
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AboutDialog::versionText(), "Version 1.0 (1)");
    QCoreApplication::setApplicationVersion(version);
}

TEST(AboutDialog, TheApplicationHasOneAboutWindow)
{
    AboutDialog::showShared();
    AboutDialog::showShared();
    int shown = 0;
    AboutDialog* dialog = nullptr;
    // The list of top-level widgets includes hidden ones and other windows, hence the cast and the
    // visibility test before counting.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* about = qobject_cast<AboutDialog*>(widget); about && about->isVisible()) {
            ++shown;
            dialog = about;
        }
    }
    EXPECT_EQ(shown, 1);
    ASSERT_NE(dialog, nullptr);
    dialog->close();
    // No event loop runs here, so a deletion posted by closing would stay pending; this carries it
    // out before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
