// The Settings window on screens of common sizes: this test runs itself again in a child process
// whose offscreen screen has the size asked for (the platform reads its screens at start).

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>

#include "Preferences/SettingsWindow.h"
#include "Preferences/PreferencesTestSupport.h"

using namespace tavlon;
using tavlon::testing::PreferencesFixture;
using tavlon::testing::TempFolder;

namespace {

// This variable both picks the process's role and carries the expected screen size, as text such
// as "1280x800". Without it the first test skips and the second starts the children; with it the
// roles swap.
constexpr const char* screenVariable = "TAVLON_TEST_SETTINGS_SCREEN";

// Run in the child: the screen is the size the parent configured.
TEST(SettingsWindowPlacement, OnTheScreenItWasStartedWith)
{
    if (!qEnvironmentVariableIsSet(screenVariable))
        GTEST_SKIP() << "runs in the child process of OpensCentredAndWholeOnCommonScreens";
    QScreen* screen = QGuiApplication::primaryScreen();
    // The parent builds its text in the same width-x-height form. A mismatch means the screen
    // configuration was not taken up, and the geometry checks below would then measure the wrong
    // screen, so the test stops here.
    ASSERT_EQ(QStringLiteral("%1x%2").arg(screen->geometry().width()).arg(screen->geometry().height()),
        qEnvironmentVariable(screenVariable));

    PreferencesFixture f;
    const PreferenceServices services = f.services();
    // The window the user works in, in the screen's top left corner.
    QWidget main;
    // Kept off centre so that centring on the screen can be told from centring over this window:
    // its centre is at x 319, while that of a 1280 pixel wide screen is at 639.
    main.setGeometry(20, 20, 600, 400);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    SettingsWindow settings(f.navigator, [&](SettingsNavigator::Tab tab) { return makePreferencePane(tab, services); });
    settings.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    const QRect available = screen->availableGeometry();
    const QRect placed = settings.geometry();
    EXPECT_TRUE(available.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                            << placed.height();
    // One pixel of slack, because QRect::center() rounds to whole pixels and an odd size cannot
    // sit exactly in the middle of an even one.
    EXPECT_LE(std::abs(placed.center().x() - available.center().x()), 1);
    EXPECT_LE(std::abs(placed.center().y() - available.center().y()), 1);

    // Every tab title whole, with room to spare.
    QTabBar* bar = settings.tabs()->tabBar();
    EXPECT_EQ(bar->elideMode(), Qt::ElideNone);
    for (int index = 0; index < bar->count(); ++index) {
        const int needed = bar->fontMetrics().horizontalAdvance(bar->tabText(index)) + bar->iconSize().width();
        EXPECT_GT(bar->tabRect(index).width(), needed) << bar->tabText(index).toStdString();
    }
    EXPECT_LE(bar->tabRect(bar->count() - 1).right(), settings.width());

    // The General pane is whole at the default size: no scroll bar, every control and text inside
    // its view and as tall as its text needs.
    settings.tabs()->setCurrentIndex(0);
    auto* general = qobject_cast<QScrollArea*>(settings.tabs()->currentWidget());
    ASSERT_TRUE(general);
    // Lets pending layout and show events run after the tab change, so that the sizes read below
    // are settled ones.
    QApplication::processEvents();
    EXPECT_FALSE(general->verticalScrollBar()->isVisible())
        << general->widget()->height() << " in " << general->viewport()->height();
    const QRect view = general->viewport()->rect();
    int checked = 0;
    for (QWidget* child : general->widget()->findChildren<QWidget*>()) {
        // Skips children that are hidden themselves or through a parent inside the pane, since
        // their geometry says nothing about what the user sees.
        if (!child->isVisibleTo(general))
            continue;
        // The search also finds nested widgets, whose own positions are relative to their parents,
        // so each is mapped to the viewport's coordinates, the ones that view uses.
        const QRect placed(child->mapTo(general->viewport(), QPoint(0, 0)), child->size());
        EXPECT_TRUE(view.contains(placed)) << child->metaObject()->className() << " "
                                           << child->objectName().toStdString() << " at " << placed.y() << "+"
                                           << placed.height() << " in " << view.height();
        // A wrapped label can lie inside the view and still be squeezed, so its height is compared
        // with what its text needs at its present width.
        if (auto* label = qobject_cast<QLabel*>(child); label && label->wordWrap())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().left(40).toStdString();
        ++checked;
    }
    // Keeps the loop from passing with nothing to check, as it would if the pane were empty or its
    // children hidden.
    EXPECT_GT(checked, 20);

    // A larger window gives the pane the room.
    const QSize before = general->size();
    settings.resize(settings.width() + 120, settings.height() + 60);
    QApplication::processEvents();
    EXPECT_EQ(general->width(), before.width() + 120);
    EXPECT_EQ(general->height(), before.height() + 60);
}

TEST(SettingsWindowPlacement, OpensCentredAndWholeOnCommonScreens)
{
    // Keeps a child from starting children of its own, even if it is run without the filter.
    if (qEnvironmentVariableIsSet(screenVariable))
        GTEST_SKIP();
    TempFolder folder;
    for (const QSize size : { QSize(1280, 800), QSize(1920, 1080) }) {
        // Equal logical and base DPI with a ratio of 1 leave the screen unscaled, so the child
        // sees exactly the width and height given here.
        const QJsonObject screen { { "name", "Screen" }, { "x", 0 }, { "y", 0 }, { "width", size.width() },
            { "height", size.height() }, { "logicalDpi", 96 }, { "logicalBaseDpi", 96 }, { "dpr", 1 } };
        const QString config = folder.write(QStringLiteral("screen-%1.json").arg(size.width()),
            QJsonDocument(QJsonObject { { "screens", QJsonArray { screen } } }).toJson());
        QProcess child;
        // Starts from a copy of the parent's environment, because setProcessEnvironment replaces
        // the whole set and the child may need the other variables to run.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        environment.insert(QLatin1String(screenVariable), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=SettingsWindowPlacement.OnTheScreenItWasStartedWith") });
        // Also false when the child could not be started. The assertion then ends the test, so a
        // failure at the first size leaves the second untried.
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << size.width() << "x" << size.height() << "\n" << output.toStdString();
        // The exit code is also 0 when the filter matches nothing or the test skips itself, so the
        // summary must show that one test really passed. Renaming the child test without changing
        // the filter fails here.
        EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
    }
}

} // namespace
