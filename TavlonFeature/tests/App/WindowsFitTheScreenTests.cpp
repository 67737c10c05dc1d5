// Windows and sheets on small screens, at scale factor 2 and with a large font: each opens inside
// the screen's free area, as large as its content asks where the screen has the room, scrolling
// where it has not, and a sheet centred on its window. The screen a process sees is fixed when it
// starts, so the real-window test runs itself again in child processes, one per screen.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabWidget>

#include "App/MergeComparisons.h"
#include "App/PullRequestReviews.h"
#include "App/ReviewComparisons.h"
#include "App/WindowBridges.h"
#include "AppWindowFixture.h"
#include "PullRequestTestHooks.h"
#include "ChangelogFeed.h"
#include "ChangelogView.h"
#include "ChangelogWindowPresenter.h"
#include "Chrome/ABHeaderRow.h"
#include "Chrome/WindowPlacement.h"
#include "Comparison/FileDiffView.h"
#include "ControlLayoutChecks.h"
#include "Merge/MergeCommands.h"
#include "Merge/MergeGitBanner.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Preferences/PreferencesTestSupport.h"
#include "Preferences/SettingsForm.h"
#include "Preferences/SettingsWindow.h"
#include "Review/PullRequestReviewComments.h"
#include "ReviewComments/ReviewCommentController.h"
#include "ReviewWindow/GitReviewView.h"
#include "ReviewWindow/ReviewDetailPane.h"
#include "ReviewWindow/ReviewHeaderBar.h"
#include "Welcome/InterfaceTestHooks.h"
#include "Welcome/OnboardingModel.h"
#include "Welcome/WelcomeSheet.h"
#include "Welcome/WelcomeView.h"
#include "Windows/NewComparison.h"

namespace tavlon {
namespace {

using testing::AppWindowTest;
using testing::controlLayoutProblems;
using testing::GitRepository;
using testing::PreferencesFixture;
using testing::PullRequestHooks;
using testing::ScopedEnvironment;
using testing::TempFolder;
using testing::waitUntil;

constexpr const char* screenVariable = "TAVLON_TEST_FIT_SCREEN";
constexpr const char* fontVariable = "TAVLON_TEST_FIT_FONT";

// A screen the child processes run on: its size, Qt's scale factor, and the font as the desktop
// enlarges it (a point size, or the font DPI that scales the whole interface with it).
struct ScreenConfiguration {
    QSize screen;
    const char* scale = "1";
    int fontPoints = 0;
    int fontDPI = 0;

    std::string name() const
    {
        return QStringLiteral("%1x%2 at scale %3, font %4 pt, %5 dpi")
            .arg(screen.width())
            .arg(screen.height())
            .arg(QString::fromLatin1(scale))
            .arg(fontPoints)
            .arg(fontDPI ? fontDPI : 96)
            .toStdString();
    }
};

// Runs `test` of this program in a child process on each screen and expects it to pass there.
void runOnScreens(const char* test, std::initializer_list<ScreenConfiguration> configurations)
{
    TempFolder folder;
    for (const ScreenConfiguration& c : configurations) {
        const QJsonObject screen { { "name", "Screen" }, { "x", 0 }, { "y", 0 }, { "width", c.screen.width() },
            { "height", c.screen.height() }, { "logicalDpi", 96 }, { "logicalBaseDpi", 96 }, { "dpr", 1 } };
        const QString config = folder.write(QStringLiteral("screen-%1x%2.json").arg(c.screen.width()).arg(c.screen.height()),
            QJsonDocument(QJsonObject { { "screens", QJsonArray { screen } } }).toJson());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scale));
        if (c.fontDPI > 0)
            environment.insert(QStringLiteral("QT_FONT_DPI"), QString::number(c.fontDPI));
        else
            environment.remove(QStringLiteral("QT_FONT_DPI"));
        environment.insert(QLatin1String(screenVariable), QStringLiteral("%1x%2").arg(c.screen.width()).arg(c.screen.height()));
        environment.insert(QLatin1String(fontVariable), QString::number(c.fontPoints));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + QLatin1String(test) });
        ASSERT_TRUE(child.waitForFinished(120000)) << c.name();
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << c.name() << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << c.name() << "\n" << output.toStdString();
    }
}

// In a child: the font its parent asked for.
void applyFontOfTheChild()
{
    if (const int points = qEnvironmentVariableIntValue(fontVariable); points > 0) {
        QFont font = QApplication::font();
        font.setPointSize(points);
        QApplication::setFont(font);
    }
}

std::string describe(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// Where a window of each size goes on screens with a panel, with and without a frame.
TEST(WindowPlacement, AWindowAndItsFrameStayInTheFreeAreaAtTheSizeItAsksWhereThereIsRoom)
{
    const QMargins titled(2, 30, 2, 2);
    const struct {
        const char* name;
        QSize wanted;
        QRect available;
        QMargins frame;
        std::optional<QRect> centreOn;
        QRect expected;
    } cases[] = {
        { "room to spare: centred", { 400, 300 }, { 0, 0, 1000, 800 }, {}, {}, { 300, 250, 400, 300 } },
        { "a panel on top: centred in what is left", { 400, 300 }, { 0, 40, 1000, 760 }, {}, {},
            { 300, 270, 400, 300 } },
        { "the frame counts", { 400, 300 }, { 0, 40, 1000, 760 }, titled, {}, { 300, 284, 400, 300 } },
        { "too tall with its title bar: as tall as fits", { 1100, 720 }, { 0, 32, 960, 568 }, titled, {},
            { 2, 62, 956, 536 } },
        { "larger than the screen both ways", { 2200, 1440 }, { 0, 0, 960, 600 }, {}, {}, { 0, 0, 960, 600 } },
        { "a second screen to the right", { 600, 400 }, { 1920, 0, 1280, 1024 }, titled, {},
            { 2260, 326, 600, 400 } },
        { "a sheet centred on its window", { 540, 460 }, { 0, 0, 1920, 1080 }, titled, QRect(100, 100, 1100, 750),
            { 380, 259, 540, 460 } },
        { "a sheet over a window near the edge stays on screen", { 540, 460 }, { 0, 0, 1920, 1080 }, titled,
            QRect(1500, 700, 600, 500), { 1378, 618, 540, 460 } },
    };
    for (const auto& c : cases) {
        const QRect placed = WindowPlacement::place(c.wanted, c.available, c.frame, c.centreOn);
        EXPECT_EQ(placed, c.expected) << c.name << ": " << describe(placed);
        EXPECT_TRUE(c.available.contains(placed.marginsAdded(c.frame))) << c.name;
    }
    EXPECT_EQ(WindowPlacement::room(QRect(0, 32, 960, 568), titled), QSize(956, 536));
    EXPECT_EQ(WindowPlacement::keptInside(QRect(-50, 900, 300, 200), QRect(0, 0, 1000, 800), titled),
        QRect(2, 598, 300, 200));
}

class WindowsFitTheScreen : public AppWindowTest {
protected:
    // Opens the working tree of the repository as a review (a pull request's, with `pullRequest`)
    // and answers it once it is ready, with the panel toggle of a pull request's review shown.
    GitReviewView* openReview(const QString& repository, const PullRequestHooks* pullRequest = nullptr)
    {
        const std::optional<PullRequestContext> context = pullRequest
            ? std::optional(PullRequestContext { QStringLiteral("octo/widgets"), 42, QStringLiteral("abc123"), pullRequest->gh })
            : std::nullopt;
        store->open(context ? ComparisonRequest::gitChanges(repository, GitDiffScope::workingTree(), *context)
                            : ComparisonRequest::gitChanges(repository, GitDiffScope::workingTree()),
            {}, false);
        GitReviewView* review = nullptr;
        const bool ready = waitUntil(
            [&] {
                review = nullptr;
                for (GitReviewView* candidate : window->findChildren<GitReviewView*>()) {
                    if (candidate->isVisible() && candidate->model().pullRequest().has_value() == context.has_value())
                        review = candidate;
                }
                return review && review->model().state().kind == GitReviewViewModel::State::Kind::ready
                    && (!context || review->header()->panelToggle()->isVisible());
            },
            30000);
        return ready ? review : nullptr;
    }
    GitReviewView* openPullRequestReview(const QString& repository, const PullRequestHooks& hooks)
    {
        return openReview(repository, &hooks);
    }

    void TearDown() override
    {
        MainWindow::appearHooks().clear();
        AppWindowTest::TearDown();
    }

    // The window and its frame inside the free area of its screen.
    static void expectOnScreen(const QWidget* window, const char* what)
    {
        const QRect available = window->screen()->availableGeometry();
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << what << " at " << describe(window->frameGeometry()) << " on " << describe(available);
    }

    // The window and its frame on screen, and every control in it shown whole (or on a page it
    // scrolls to), clear of the others, with its whole text or an ellipsis.
    static void expectFitsAndReadable(const QWidget* window, const std::string& what)
    {
        // What the user sees once the layouts have settled.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        expectOnScreen(window, what.c_str());
        const QStringList problems = controlLayoutProblems(window);
        EXPECT_TRUE(problems.isEmpty()) << what << " at " << describe(window->geometry()) << ":\n"
                                        << problems.join(QLatin1Char('\n')).toStdString();
    }

    // As the window opened, then at the smallest size it allows.
    static void expectFitsAndReadableAtEverySize(QWidget* window, const std::string& what)
    {
        expectFitsAndReadable(window, what + ", as it opened");
        window->resize(window->minimumSize());
        EXPECT_TRUE(waitUntil([&] { return window->size() == window->minimumSize(); }));
        QApplication::processEvents();
        expectFitsAndReadable(window, what + ", at its smallest");
    }

    // Every shown control of a scrolling page lies inside the page, nothing is cut off at the
    // side, the page scrolls down to its foot when the view is shorter, and wrapped texts are as
    // tall as their lines.
    static void expectWholeOrScrolling(const QScrollArea* area, const char* what)
    {
        const QWidget* content = area->widget();
        const QRect page = content->rect();
        int checked = 0;
        for (const QWidget* child : content->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(content))
                continue;
            const QRect placed(child->mapTo(content, QPoint(0, 0)), child->size());
            EXPECT_TRUE(page.contains(placed)) << what << ": " << child->metaObject()->className() << " "
                                               << child->objectName().toStdString() << " at " << describe(placed)
                                               << " in " << describe(page);
            if (const auto* label = qobject_cast<const QLabel*>(child)) {
                if (label->wordWrap()) {
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                        << what << ": " << label->text().left(40).toStdString();
                } else {
                    EXPECT_GE(label->width(), label->sizeHint().width()) << what << ": " << label->text().toStdString();
                }
            }
            ++checked;
        }
        EXPECT_GT(checked, 5) << what;
        EXPECT_LE(content->width(), area->viewport()->width() + area->horizontalScrollBar()->maximum()) << what;
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << what << ": nothing wider than the window";
        if (content->height() > area->viewport()->height()) {
            EXPECT_TRUE(area->verticalScrollBar()->isVisible()) << what;
            EXPECT_EQ(area->verticalScrollBar()->maximum(), content->height() - area->viewport()->height()) << what;
        }
    }
};

// Run in a child: the first start of a new user, from the first-run sheet to the Settings
// window it opens, on the screen and with the font the parent configured.
TEST_F(WindowsFitTheScreen, FromTheFirstRunSheetToSettings)
{
    if (!qEnvironmentVariableIsSet(screenVariable))
        GTEST_SKIP() << "runs in the child processes of OnSmallAndScaledScreensAndWithALargeFont";
    applyFontOfTheChild();
    ScopedEnvironment noSkip(OnboardingModel::skipVariable, std::nullopt);
    OnboardingModel onboarding(*fixture.defaults);
    PreferencesFixture preferences;
    const PreferenceServices services = preferences.services();
    QPointer<SettingsWindow> settings;
    SettingsOpenerBridge::install(preferences.navigator, [&] {
        return settings = new SettingsWindow(
                   preferences.navigator, [&](SettingsNavigator::Tab tab) { return makePreferencePane(tab, services); });
    });
    MainWindow::appearHooks() = InterfaceTestHooks::shared().appearHooks(onboarding);
    views.welcome = WelcomeView::maker();
    showWindow();
    WelcomeSheet::follow(window.get(), onboarding, preferences.navigator);
    const QScreen* screen = window->screen();
    std::cout << "screen " << describe(screen->availableGeometry()) << ", font "
              << QApplication::font().pointSize() << " pt\n";

    expectOnScreen(window.get(), "main window");
    // As wide as it starts where the screen has the room, else as wide as the screen with the frame
    // (counted whole at a fractional scale: a pixel more each side than the rounded one we see).
    const QSize room = WindowPlacement::room(screen->availableGeometry(), WindowPlacement::frameMargins(window.get()));
    EXPECT_GE(window->width(), std::min(MainWindow::startWidth, room.width()));
    EXPECT_GE(window->height(), std::min(MainWindow::startHeight, room.height()));
    // The welcome screen's buttons show their whole texts.
    int buttons = 0;
    for (const QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->parentWidget()->objectName() == u"tavlon.welcome.leftColumn") {
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
            ++buttons;
        }
    }
    EXPECT_EQ(buttons, 5);

    WelcomeSheet* sheet = WelcomeSheet::shownOver(window.get());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    expectOnScreen(sheet, "first-run sheet");
    EXPECT_LE(std::abs(sheet->frameGeometry().center().x() - window->frameGeometry().center().x()), 1)
        << "centred on its window";
    if (sheet->height() < screen->availableGeometry().height()) {
        EXPECT_LE(std::abs(sheet->frameGeometry().center().y() - window->frameGeometry().center().y()), 1);
    }
    // Its whole pages where the screen has the room, else as tall as the screen lets it be.
    EXPECT_GE(sheet->width(), WelcomeSheet::sheetWidth);
    EXPECT_GE(sheet->height(), std::min(sheet->wantedSize().height(), room.height()));
    auto* scroller = sheet->findChild<QScrollArea*>(QStringLiteral("tavlon.welcome.pageScroller"));
    ASSERT_TRUE(scroller);
    expectWholeOrScrolling(scroller, "welcome page");
    sheet->setPage(1);
    QApplication::processEvents();
    expectWholeOrScrolling(scroller, "integrations page");

    QPushButton* integration = nullptr;
    for (QPushButton* button : sheet->findChildren<QPushButton*>(QStringLiteral("tavlon.welcome.openIntegration")))
        integration = button;
    ASSERT_TRUE(integration);
    integration->click();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(waitUntil([&] { return settings->isVisible(); }));
    QApplication::processEvents();
    EXPECT_EQ(settings->tabs()->currentIndex(), 4) << "Integration";
    expectOnScreen(settings, "Settings");
    EXPECT_GE(settings->width(), std::min(settings->defaultSize().width(), room.width()));
    EXPECT_GE(settings->height(), std::min(settings->defaultSize().height(), room.height()));
    for (int index = 0; index < settings->tabs()->count(); ++index) {
        settings->tabs()->setCurrentIndex(index);
        QApplication::processEvents();
        if (auto* form = qobject_cast<SettingsForm*>(settings->tabs()->currentWidget()))
            expectWholeOrScrolling(form, qPrintable(settings->tabs()->tabText(index)));
    }
    // Where the screen is wide enough, General shows its two columns side by side, whole.
    auto* general = qobject_cast<SettingsForm*>(settings->tabs()->widget(0));
    ASSERT_TRUE(general);
    if (settings->width() >= general->wholeSize().width()) {
        EXPECT_TRUE(general->columnsSideBySide());
    }
    delete settings;
}

TEST_F(WindowsFitTheScreen, OnSmallAndScaledScreensAndWithALargeFont)
{
    if (qEnvironmentVariableIsSet(screenVariable))
        GTEST_SKIP();
    runOnScreens("WindowsFitTheScreen.FromTheFirstRunSheetToSettings",
        {
            { { 1920, 1200 }, "2", 0 },
            { { 1920, 1200 }, "2", 13 },
            { { 1366, 768 }, "1", 18 },
            { { 2560, 1440 }, "1", 0 },
            { { 800, 600 }, "1", 16 },
            { { 800, 600 }, "1", 0, 120 },
            { { 1366, 768 }, "1", 0, 144 },
        });
}

// What's New, the welcome screen, a git review and a merge that git stopped on a conflict, on the
// small screens of laptops and netbooks with the desktop's font enlarged (which scales the whole
// interface with it), and on a large screen at scale 2.
TEST_F(WindowsFitTheScreen, EveryKindOfWindowOnSmallScreensWithLargeFonts)
{
    if (qEnvironmentVariableIsSet(screenVariable))
        GTEST_SKIP();
    runOnScreens("WindowsFitTheScreen.EveryKindOfWindowAsItOpensAndAtItsSmallest",
        {
            { { 800, 600 }, "1", 0, 120 },
            { { 1366, 768 }, "1", 0, 144 },
            { { 1920, 1200 }, "2", 0 },
        });
}

// Run in a child: each kind of window as it opens and at the smallest size it allows.
TEST_F(WindowsFitTheScreen, EveryKindOfWindowAsItOpensAndAtItsSmallest)
{
    if (!qEnvironmentVariableIsSet(screenVariable))
        GTEST_SKIP() << "runs in the child processes of EveryKindOfWindowOnSmallScreensWithLargeFonts";
    applyFontOfTheChild();
    std::cout << "screen " << describe(QGuiApplication::primaryScreen()->availableGeometry()) << ", scale "
              << QGuiApplication::primaryScreen()->devicePixelRatio() << "\n";

    // What's New as the application opens it: placed as every window is, failing to load (no server
    // listens there), then with a feed.
    {
        orb::ChangelogWindowPresenter whatsNew(QStringLiteral("Tavlon"),
            QUrl(QStringLiteral("http://127.0.0.1:9/changelog.json")),
            [](QWidget* window, QSize wanted) { WindowPlacement::fit(window, wanted); });
        whatsNew.show();
        QWidget* changelog = whatsNew.window();
        auto* view = changelog->findChild<orb::ChangelogView*>();
        ASSERT_TRUE(view);
        ASSERT_TRUE(waitUntil([&] { return view->state() == orb::ChangelogView::State::failed; }));
        expectFitsAndReadableAtEverySize(changelog, "What's New that could not load");
        const auto feed = orb::ChangelogFeed::decode(R"({"schema": 1, "app": "tavlon", "versions": [
            {"version": "1.3", "build": 13, "date": "2025-03-04", "sections": [{"name": "New", "type": "new",
                "items": ["A longer line of what changed, long enough to wrap in a narrow window"]}]},
            {"version": "1.2", "build": 12, "date": "2025-02-01", "sections": []}]})");
        ASSERT_TRUE(feed.has_value());
        view->showFeed(*feed);
        QApplication::processEvents();
        expectFitsAndReadable(changelog, "What's New with its releases");
    }

    // The welcome screen fills the first window.
    installReviewComparisons(registry.models(), views);
    installMerges(registry.models(), views);
    views.welcome = WelcomeView::maker();
    TavlonCommands::Hooks hooks;
    hooks.mergeActions = [](QWidget* front) { return MergeCommands::actionsIn(front); };
    hooks.newEmptyComparison = [](SessionStore& target) { NewComparison::start(target); };
    showWindow(std::move(hooks));
    const QSize opened = window->size();
    ASSERT_TRUE(window->findChild<WelcomeView*>());
    expectFitsAndReadableAtEverySize(window.get(), "the welcome screen");

    // File > New in place of the welcome screen, the window as it opened: what the window shows is
    // all the comparison's. Its empty panes hold no colour, so a coloured pixel between the pane
    // headers and the bottom bar is one of the welcome screen's that nothing painted over (a
    // widget at a fractional scale that claims pixels it does not paint).
    window->resize(opened);
    ASSERT_TRUE(waitUntil([&] { return window->size() == opened; }));
    QApplication::processEvents();
    choose(MenuCommand::newEmptyComparison);
    ASSERT_TRUE(waitUntil([&] { return shownView() && shownView()->model().state() == ComparisonState::ready(); }));
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    {
        const FileDiffView* untitled = shownView();
        const QWidget* header = untitled->findChild<ABHeaderRow*>();
        const auto* bar = untitled->findChild<QWidget*>(QStringLiteral("tavlon.diff.bottomBar"));
        ASSERT_TRUE(header && bar);
        const qreal scale = window->devicePixelRatio();
        const int top = int(std::ceil((header->mapTo(window.get(), QPoint(0, 0)).y() + header->height()) * scale));
        const int bottom = int(std::floor(bar->mapTo(window.get(), QPoint(0, 0)).y() * scale));
        // What the window's backing store holds, as the screen shows it.
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        QStringList stale;
        for (int y = top; y < bottom && y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                if (pixel.hsvSaturation() > 60 && pixel.value() > 60 && stale.size() < 5)
                    stale.append(QStringLiteral("%1,%2 %3").arg(x).arg(y).arg(pixel.name()));
            }
        }
        EXPECT_TRUE(stale.isEmpty()) << "rows " << top << " to " << bottom << ": "
                                     << stale.join(QStringLiteral("; ")).toStdString();
    }

    // A review of a repository with two files changed and one untracked, its first file shown.
    GitRepository repository;
    repository.write(QStringLiteral("alpha.txt"), "one\ntwo\nthree\n");
    repository.write(QStringLiteral("src/main.c"), "int main() {\n    return 0;\n}\n");
    repository.commitAll(QStringLiteral("First"));
    repository.write(QStringLiteral("alpha.txt"), "one\n2\nthree\nfour\n");
    repository.write(QStringLiteral("src/main.c"), "int main() {\n    return 1;\n}\n");
    repository.write(QStringLiteral("untracked notes with a longer name.md"), "new\n");
    window->resize(opened);
    store->open(ComparisonRequest::gitChanges(repository.path(), GitDiffScope::workingTree()), {}, false);
    GitReviewView* review = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            review = window->findChild<GitReviewView*>();
            FileDiffView* shown = review ? review->detailPane()->comparison() : nullptr;
            return shown && shown->isVisible() && shown->model().state().kind() == ComparisonState::Kind::ready;
        },
        30000));
    QApplication::processEvents();
    expectFitsAndReadableAtEverySize(window.get(), "the git review");

    // The same working tree as a pull request's review: its link and the review panel's toggle
    // join the header, and every title in it still shows whole or cut with an ellipsis.
    PullRequestHooks pullRequestHooks;
    window->resize(opened);
    GitReviewView* pullRequest = openPullRequestReview(repository.path(), pullRequestHooks);
    ASSERT_TRUE(pullRequest);
    expectFitsAndReadableAtEverySize(window.get(), "the pull-request review");
    for (const char* name : { "tavlon.review.scope.workingTree", "tavlon.review.scope.staged" }) {
        const auto* segment = pullRequest->header()->findChild<QToolButton*>(QLatin1String(name));
        ASSERT_TRUE(segment) << name;
        EXPECT_GE(segment->width(), segment->sizeHint().width()) << name << " at its smallest";
    }

    // A merge that git stopped on a conflict, with the banner of the two branches.
    GitRepository merging;
    merging.write(QStringLiteral("notes.txt"), "alpha\nbravo\ncharlie\ndelta\necho\nfoxtrot\ngolf\nhotel\n");
    merging.commitAll(QStringLiteral("First"));
    merging.git({ "checkout", "-q", "-b", "feature/a-longer-branch-name" });
    merging.write(QStringLiteral("notes.txt"), "alpha\nBRAVO\ncharlie\ndelta\necho\nfoxtrot\ngolf\nHOTEL\nindia\n");
    merging.commitAll(QStringLiteral("Feature work on the notes"));
    merging.git({ "checkout", "-q", "-" });
    merging.write(QStringLiteral("notes.txt"), "alpha\nbravo main\ncharlie\nDELTA\necho\nfoxtrot\ngolf\nhotel\n");
    merging.commitAll(QStringLiteral("Main work on the notes"));
    QProcess git;
    git.setWorkingDirectory(merging.path());
    QProcessEnvironment gitEnvironment = QProcessEnvironment::systemEnvironment();
    gitEnvironment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    gitEnvironment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    git.setProcessEnvironment(gitEnvironment);
    git.start(QStringLiteral("git"), { QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("feature/a-longer-branch-name") });
    ASSERT_TRUE(git.waitForFinished(30000));
    ASSERT_NE(git.exitCode(), 0) << "the merge stops on the conflict";
    const auto stage = [&](int number, const QString& name) {
        return merging.write(name, merging.git({ QStringLiteral("show"), QStringLiteral(":%1:notes.txt").arg(number) }));
    };
    window->resize(opened);
    // As git's merge tool opens it, which is what shows the banner.
    const QStringList inputs { stage(1, QStringLiteral("notes_BASE.txt")), stage(2, QStringLiteral("notes_LOCAL.txt")),
        stage(3, QStringLiteral("notes_REMOTE.txt")) };
    store->markJobMergeSession(
        store->open(ComparisonRequest::merge(inputs[0], inputs[1], inputs[2], merging.path() + QStringLiteral("/notes.txt"), QUuid()),
            {}, false),
        inputs);
    MergeView* merge = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            merge = nullptr;
            for (MergeView* candidate : window->findChildren<MergeView*>()) {
                if (candidate->isVisible())
                    merge = candidate;
            }
            const auto* banner = merge ? merge->findChild<MergeGitBanner*>() : nullptr;
            return merge && merge->model().isReady() && banner && banner->isVisible();
        },
        30000));
    QApplication::processEvents();
    // Texts are cut only where their row is short of room: the counts and the output file's name
    // show whole beside the toolbar and in the centre column as the window opens.
    for (const char* name : { "tavlon.merge.subtitle", "tavlon.merge.fileName" }) {
        const auto* label = merge->findChild<QLabel*>(QLatin1String(name));
        ASSERT_TRUE(label) << name;
        EXPECT_GE(label->width(), label->QLabel::sizeHint().width()) << name << " \"" << label->text().toStdString() << "\"";
    }
    expectFitsAndReadableAtEverySize(window.get(), "the merge");
}

// The header of a git review and of a pull request's review (its link and the review panel's
// toggle beside the scope picker) on a small screen with the desktop's font at 120, 144 and 168
// dpi: every title in it whole or cut with an ellipsis, and no control over another.
TEST_F(WindowsFitTheScreen, ReviewHeadersOnASmallScreenWithLargeFonts)
{
    if (qEnvironmentVariableIsSet(screenVariable))
        GTEST_SKIP();
    runOnScreens("WindowsFitTheScreen.ReviewHeadersAsTheyOpenAndAtTheirSmallest",
        {
            { { 800, 600 }, "1", 0, 120 },
            { { 800, 600 }, "1", 0, 144 },
            { { 800, 600 }, "1", 0, 168 },
        });
}

// Run in a child: both reviews' headers as the window opens and at its smallest.
TEST_F(WindowsFitTheScreen, ReviewHeadersAsTheyOpenAndAtTheirSmallest)
{
    if (!qEnvironmentVariableIsSet(screenVariable))
        GTEST_SKIP() << "runs in the child processes of ReviewHeadersOnASmallScreenWithLargeFonts";
    applyFontOfTheChild();
    installReviewComparisons(registry.models(), views);
    showWindow();
    const QSize opened = window->size();
    GitRepository repository;
    repository.write(QStringLiteral("alpha.txt"), "one\ntwo\nthree\n");
    repository.commitAll(QStringLiteral("First"));
    repository.write(QStringLiteral("alpha.txt"), "one\n2\nthree\nfour\n");
    PullRequestHooks hooks;

    for (const bool isPullRequest : { false, true }) {
        const std::string what = isPullRequest ? "the pull request's review header" : "the review header";
        window->resize(opened);
        ASSERT_TRUE(waitUntil([&] { return window->size() == opened; })) << what;
        GitReviewView* review = openReview(repository.path(), isPullRequest ? &hooks : nullptr);
        ASSERT_TRUE(review) << what;
        const ReviewHeaderBar* header = review->header();
        for (const bool smallest : { false, true }) {
            if (smallest) {
                window->resize(window->minimumSize());
                EXPECT_TRUE(waitUntil([&] { return window->size() == window->minimumSize(); }));
            }
            for (int turn = 0; turn < 3; ++turn) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QApplication::processEvents();
            }
            const std::string where = what + (smallest ? " at the window's smallest, " : " as it opened, ")
                + std::to_string(header->width()) + " wide";
            const QStringList problems = controlLayoutProblems(header);
            EXPECT_TRUE(problems.isEmpty()) << where << ":\n" << problems.join(QLatin1Char('\n')).toStdString();
            // The scope's titles whole, or cut at their end with an ellipsis and whole in their tooltips.
            for (const QToolButton* segment : { header->findChild<QToolButton*>(QStringLiteral("tavlon.review.scope.workingTree")),
                     header->findChild<QToolButton*>(QStringLiteral("tavlon.review.scope.staged")) }) {
                ASSERT_TRUE(segment);
                if (segment->text().endsWith(QChar(0x2026)))
                    EXPECT_TRUE(segment->toolTip().startsWith(segment->text().chopped(1))) << where;
                else
                    EXPECT_TRUE(segment->text() == QStringLiteral("Working Tree") || segment->text() == QStringLiteral("Staged"))
                        << where << ": " << segment->text().toStdString();
            }
        }
    }
}

} // namespace
} // namespace tavlon
