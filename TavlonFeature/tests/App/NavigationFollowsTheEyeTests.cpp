// Navigation follows the eye: the change steps start from what is on screen once the user has
// scrolled the current change out of sight or clicked the change map, and switching between the
// blocks, fluid and unified layouts keeps the first visible line of the left file at the top.
#include <gtest/gtest.h>

#include <functional>

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QScrollBar>

#include "AppWindowFixture.h"
#include "Comparison/ComparisonEditorFactory.h"
#include "Comparison/ComparisonLoad.h"
#include "Panes/ChangeMapView.h"
#include "Panes/ScrollSyncCoordinator.h"
#include "Panes/UnifiedPaneView.h"
#include "RowModel/UnifiedDocument.h"
#include "Settings/DiffSettings.h"

namespace tavlon {
namespace {

using testing::AppWindowTest;
using testing::waitUntil;

// `lines` lines "line N"; every `every`-th line, starting at `every / 2`, changed on the right.
std::pair<QByteArray, QByteArray> generatedPair(int lines, int every)
{
    QByteArray left;
    QByteArray right;
    left.reserve(lines * 12);
    right.reserve(lines * 12);
    for (int i = 0; i < lines; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + '\n';
        left += line;
        right += i % every == every / 2 ? "changed " + line : line;
    }
    return { left, right };
}

class NavigationFollowsTheEye : public AppWindowTest {
protected:
    void SetUp() override
    {
        AppWindowTest::SetUp();
        if (IsSkipped())
            return;
        // Every line has its own row, so lines and rows can be told apart in the checks.
        fixture.settings.setCollapseUnchanged(CollapseDefault::never);
        fixture.settings.setViewMode(DiffViewMode::blocks);
    }

    FileDiffView* openGenerated(int lines, int every)
    {
        const auto [left, right] = generatedPair(lines, every);
        generatedBytes = left.size() + right.size();
        showWindow();
        return open(write(QStringLiteral("left.txt"), left), write(QStringLiteral("right.txt"), right));
    }
    // Scrolls the left pane (laying out what comes into view, as scrolling does), so that the
    // row is at the top.
    void scrollLeftTo(std::int64_t row)
    {
        DiffTextView* left = pane(QStringLiteral("tavlon.diff.leftPane"));
        ScrollSyncCoordinator::layOutAndScroll(*left, left->rowGeometry().top(row));
        QCoreApplication::processEvents();
    }
    // The first line of the left file on screen, read from the pane itself.
    std::int64_t leftTopLine() const
    {
        DiffTextView* left = pane(QStringLiteral("tavlon.diff.leftPane"));
        const std::int64_t row
            = left->rowGeometry().rowAtY(std::max(0.0, left->verticalOffset() - left->textInsetHeight()));
        return *left->document()->rows[std::size_t(row)].line();
    }
    void step(Qt::Key key)
    {
        QTest::keyClick(window.get(), key, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    std::optional<std::int64_t> current(FileDiffView* view) const { return view->model().currentBlockIndex(); }
    // The first line of the left file on screen as the editor tells it; -1 while it tells none.
    static std::int64_t visibleFirst(FileDiffView* view)
    {
        auto* editor = dynamic_cast<ComparisonEditorViewport*>(view->editor());
        const auto lines = editor ? editor->visibleLeftLines() : std::nullopt;
        return lines ? lines->first : -1;
    }
    // Soft wrap on, a 1600 × 1000 window, 3,000 lines "line N " + `tail` a side; every 500th line,
    // from 250, changed on the right.
    FileDiffView* openWrapped(const QByteArray& tail)
    {
        fixture.settings.setWrapDefault(WrapDefault::always);
        QByteArray left;
        QByteArray right;
        for (int i = 0; i < 3000; ++i) {
            const QByteArray line = "line " + QByteArray::number(i) + ' ' + tail + '\n';
            left += line;
            right += i % 500 == 250 ? "changed " + line : line;
        }
        showWindow();
        window->resize(1600, 1000);
        FileDiffView* view = open(write(QStringLiteral("left.txt"), left), write(QStringLiteral("right.txt"), right));
        if (view)
            EXPECT_TRUE(waitUntil([&] { return view->model().visibleLines().has_value(); }));
        return view;
    }

    qsizetype generatedBytes = 0;
};

TEST_F(NavigationFollowsTheEye, StepsStartFromWhatIsOnScreenOnceTheCurrentChangeIsOutOfSight)
{
    // Changes at lines 100, 300, …, 1900: change k at line 100 + 200k.
    FileDiffView* view = openGenerated(2000, 200);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->model().changeBlockCount(), 10);

    // The first change is shown on opening; while it is in sight the steps go on from it.
    ASSERT_TRUE(waitUntil([&] { return current(view) == 0 && view->model().visibleLines(); }));
    step(Qt::Key_Down);
    EXPECT_EQ(current(view), 1);

    // Scrolled to line 1000: the next change is the first at or below the top, not change 2.
    scrollLeftTo(1000);
    step(Qt::Key_Down);
    EXPECT_EQ(current(view), 5);
    // Previous from a scrolled view: the last change above the top.
    scrollLeftTo(1000);
    step(Qt::Key_Up);
    EXPECT_EQ(current(view), 4);
    // Below the last change, "next" wraps to the first.
    scrollLeftTo(1950);
    step(Qt::Key_Down);
    EXPECT_EQ(current(view), 0);
    EXPECT_TRUE(view->model().navigationWrapNotice().has_value());

    // A click on the change map three quarters down: the next change is the first on screen there.
    QWidget* map = window->findChild<QWidget*>(QStringLiteral("tavlon.diff.changeMap"));
    ASSERT_TRUE(map && map->isVisible());
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(map->width() / 2, map->height() * 3 / 4));
    QCoreApplication::processEvents();
    const std::int64_t top = leftTopLine();
    ASSERT_GT(top, 1000);
    step(Qt::Key_Down);
    ASSERT_TRUE(current(view));
    const std::int64_t line = 100 + 200 * *current(view);
    EXPECT_GE(line, top);
    EXPECT_LT(line - 200, top);
}

TEST_F(NavigationFollowsTheEye, SwitchingLayoutsKeepsTheFirstVisibleLeftLineOnALargePair)
{
    // 120,000 lines a side: over 2 MiB together (loaded as a long comparison, with progress) and
    // over 100,000 rows, with the top line far below what is laid out on demand or in the first
    // slices of layout ahead.
    FileDiffView* view = openGenerated(120000, 1000);
    ASSERT_TRUE(view);
    ASSERT_GT(generatedBytes, comparisonProgressThreshold);
    ASSERT_EQ(view->model().state().kind(), ComparisonState::Kind::ready);
    ASSERT_TRUE(waitUntil([&] { return view->model().visibleLines().has_value(); })); // the first change shown
    scrollLeftTo(60123);
    ASSERT_EQ(leftTopLine(), 60123);

    for (const char* mode : { "fluid", "unified", "blocks", "unified", "fluid" }) {
        SCOPED_TRACE(mode);
        window->findChild<QAbstractButton*>(QStringLiteral("tavlon.diff.viewMode.") + QLatin1String(mode))->click();
        ASSERT_TRUE(waitUntil(
            [&] {
                return rawValue(view->model().viewMode()) == QLatin1String(mode) && view->editor()
                    && view->editor()->isVisible() && visibleFirst(view) == 60123;
            },
            20000))
            << visibleFirst(view);
    }
}

TEST_F(NavigationFollowsTheEye, SwitchingLayoutsKeepsTheTopLineWhereRowsWrapOnlyAtAnEditorsFirstWidth)
{
    // Soft wrap on, lines of about 90 characters: a new editor is sized before the window lays it
    // out, and at that first width every row wraps; at the window's width none does in the
    // unified column. Measuring the rows again at the real width must not carry the top line away.
    FileDiffView* view = openWrapped(QByteArray(84, 'x'));
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->model().softWrap());
    // Each pane lays its rows out ahead, finding them taller than their wrap estimate: the right
    // one doing so must not scroll the left one away from its top row.
    scrollLeftTo(1500);
    ASSERT_EQ(leftTopLine(), 1500);

    for (const char* mode : { "unified", "fluid", "unified", "blocks", "fluid", "blocks" }) {
        SCOPED_TRACE(mode);
        window->findChild<QAbstractButton*>(QStringLiteral("tavlon.diff.viewMode.") + QLatin1String(mode))->click();
        ASSERT_TRUE(waitUntil(
            [&] { return rawValue(view->model().viewMode()) == QLatin1String(mode) && visibleFirst(view) != -1; }));
        // What arrives after the first answer (the rows measured at the window's width) keeps it.
        QTest::qWait(150);
        EXPECT_EQ(visibleFirst(view), 1500);
        if (QLatin1String(mode) == QLatin1String("unified")) {
            DiffTextView* column = pane(QStringLiteral("tavlon.diff.unifiedPane"));
            ASSERT_TRUE(column);
            EXPECT_GT(column->width(), 1000);
            // One line a row at this width: the rows were measured again after the first width.
            EXPECT_EQ(column->rowGeometry().top(1600) - column->rowGeometry().top(1500), 100 * column->lineHeight());
        }
    }
}

TEST_F(NavigationFollowsTheEye, SoftWrapFontSizeAndTabWidthChangesKeepTheTopLineInEveryLayout)
{
    // Lines with tabs that wrap to a few rows each: each change gives every row another height,
    // and the same scroll offset would be far down or up the file.
    FileDiffView* view = openWrapped(QByteArray("word\t").repeated(40));
    ASSERT_TRUE(view);
    auto* wrapToggle = window->findChild<QAbstractButton*>(QStringLiteral("tavlon.diff.softWrap"));
    ASSERT_TRUE(wrapToggle);
    DiffSettings& settings = fixture.settings;
    const double fontSize = settings.fontSize();
    const int tabWidth = settings.tabWidth();
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Change> changes {
        { "soft wrap off", [&] { wrapToggle->click(); } },
        { "soft wrap on", [&] { wrapToggle->click(); } },
        { "larger font", [&] { settings.setFontSize(fontSize + 4); } },
        { "font back", [&] { settings.setFontSize(fontSize); } },
        { "wider tabs", [&] { settings.setTabWidth(tabWidth * 2); } },
        { "tabs back", [&] { settings.setTabWidth(tabWidth); } },
    };
    for (const char* mode : { "blocks", "fluid", "unified" }) {
        SCOPED_TRACE(mode);
        window->findChild<QAbstractButton*>(QStringLiteral("tavlon.diff.viewMode.") + QLatin1String(mode))->click();
        ASSERT_TRUE(waitUntil(
            [&] { return rawValue(view->model().viewMode()) == QLatin1String(mode) && visibleFirst(view) != -1; }));
        dynamic_cast<ComparisonEditorViewport*>(view->editor())->placeLeftLineAtTop(1500);
        ASSERT_TRUE(waitUntil([&] { return visibleFirst(view) == 1500; }));
        for (const Change& change : changes) {
            SCOPED_TRACE(change.what);
            ASSERT_TRUE(wrapToggle->isVisible() && wrapToggle->isEnabled());
            change.make();
            ASSERT_TRUE(waitUntil([&] { return visibleFirst(view) != -1; }));
            // Rows measured in the background arrive after the first answer, and keep it.
            QTest::qWait(60);
            EXPECT_EQ(visibleFirst(view), 1500);
        }
        EXPECT_TRUE(view->model().softWrap());
    }
}

TEST_F(NavigationFollowsTheEye, AnInsertionJustAboveTheScreenIsAboveItAndOneAtItsTopIsOnIt)
{
    // Changes: line 100 changed, five lines inserted before line 1000, line 1500 changed. In the
    // left pane the insertion is five filler rows, rows 1000 to 1004; line 1000 is on row 1005.
    QByteArray left;
    QByteArray right;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + '\n';
        left += line;
        if (i == 1000)
            for (int k = 0; k < 5; ++k)
                right += "inserted " + QByteArray::number(k) + '\n';
        right += i == 100 || i == 1500 ? "changed " + line : line;
    }
    showWindow();
    FileDiffView* view = open(write(QStringLiteral("left.txt"), left), write(QStringLiteral("right.txt"), right));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->model().changeBlockCount(), 3);
    ASSERT_TRUE(waitUntil([&] { return current(view) == 0 && view->model().visibleLines(); }));

    struct Case {
        const char* name;
        std::int64_t topRow;
        Qt::Key key;
        std::int64_t expected;
    };
    const Case cases[] = {
        { "line 1000 at the top, the insertion just above: next", 1005, Qt::Key_Down, 2 },
        { "line 1000 at the top, the insertion just above: previous", 1005, Qt::Key_Up, 1 },
        { "the insertion's rows at the top: next", 1002, Qt::Key_Down, 1 },
        { "the insertion's rows at the top: previous", 1002, Qt::Key_Up, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first change current and shown, then the screen scrolled away from it.
        view->model().selectBlock(0, false);
        ASSERT_TRUE(waitUntil([&] {
            const auto lines = view->model().visibleLines();
            return lines && lines->first <= 100 && lines->last >= 100;
        }));
        scrollLeftTo(c.topRow);
        step(c.key);
        EXPECT_EQ(current(view), c.expected);
    }
}

TEST_F(NavigationFollowsTheEye, StepsReachInsertionsBetweenClosedFoldsInTheFluidLayout)
{
    // Fluid layout, unchanged runs folded with no context: lines inserted before lines 100 and 140
    // stand between closed folds, with no left line shown near them; line 200 is changed.
    fixture.settings.setViewMode(DiffViewMode::fluid);
    fixture.settings.setCollapseUnchanged(CollapseDefault::always);
    fixture.settings.setCollapseContext(0);
    QByteArray left;
    QByteArray right;
    for (int i = 0; i < 300; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + '\n';
        left += line;
        if (i == 100 || i == 140)
            right += "inserted before " + line;
        right += i == 200 ? "changed " + line : line;
    }
    showWindow();
    FileDiffView* view = open(write(QStringLiteral("left.txt"), left), write(QStringLiteral("right.txt"), right));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->model().changeBlockCount(), 3);
    ASSERT_TRUE(view->model().collapseUnchanged());
    ASSERT_TRUE(waitUntil([&] { return current(view) == 0 && view->model().visibleLines(); }));

    // Each step waits for the editor to show the change before the next one.
    const std::int64_t expected[] = { 1, 2, 1, 0, 2 };
    const Qt::Key keys[] = { Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up };
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(i);
        step(keys[i]);
        EXPECT_EQ(current(view), expected[i]);
        ASSERT_TRUE(waitUntil([&] { return view->model().visibleLines().has_value(); }));
    }
}

TEST_F(NavigationFollowsTheEye, TheChangeMapMarksTheRowsOfTheChangesShownNow)
{
    // Folded by default: opening the folds, switching the layout and applying a change move the
    // changes' rows; the map marks where they are now, not where the last comparison left them.
    fixture.settings.setCollapseUnchanged(CollapseDefault::always);
    const auto [left, right] = generatedPair(400, 150); // changes at lines 75, 225, 375
    showWindow();
    FileDiffView* view = open(write(QStringLiteral("left.txt"), left), write(QStringLiteral("right.txt"), right));
    ASSERT_TRUE(view);
    FileDiffViewModel& model = view->model();
    ASSERT_EQ(model.changeBlockCount(), 3);
    ASSERT_TRUE(model.collapseUnchanged());

    const auto splitMarksAreShown = [&] {
        auto* map = window->findChild<ChangeMapView*>(QStringLiteral("tavlon.diff.changeMap"));
        const bool fluid = model.viewMode() == DiffViewMode::fluid;
        return map && map->isVisible()
            && map->marks == ChangeMapView::marksFor(model.displayedBlocks(fluid), DiffPane::right);
    };
    const auto unifiedMarksAreShown = [&] {
        std::vector<UnifiedChangeMap::Mark> expected;
        if (model.unifiedDocument())
            for (const UnifiedBlock& block : model.unifiedDocument()->blocks)
                expected.push_back({ block.rows, block.kind });
        for (auto* map : window->findChildren<UnifiedChangeMap*>())
            if (map->isVisible() && map->marks == expected)
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(splitMarksAreShown));
    const std::vector<ChangeBlock> folded = model.displayedBlocks(false);

    model.setAllFoldsOpen(true);
    ASSERT_TRUE(waitUntil(splitMarksAreShown));
    EXPECT_NE(model.displayedBlocks(false), folded) << "opening the folds moves the changes' rows";

    for (const char* mode : { "fluid", "unified", "blocks" }) {
        SCOPED_TRACE(mode);
        window->findChild<QAbstractButton*>(QStringLiteral("tavlon.diff.viewMode.") + QLatin1String(mode))->click();
        ASSERT_TRUE(waitUntil(
            [&] { return rawValue(model.viewMode()) == QLatin1String(mode) && view->editor() && view->editor()->isVisible(); }));
        EXPECT_TRUE(waitUntil(std::string_view(mode) == "unified" ? std::function<bool()>(unifiedMarksAreShown)
                                                                  : std::function<bool()>(splitMarksAreShown)));
    }

    model.setAllFoldsOpen(false);
    EXPECT_TRUE(waitUntil(splitMarksAreShown));

    // Applying the middle change to the left side compares the edited text again: two changes left.
    model.selectBlock(1, false);
    ASSERT_TRUE(model.applyChange(DiffPane::left));
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading() && model.changeBlockCount() == 2; }));
    EXPECT_TRUE(waitUntil(splitMarksAreShown));
}

TEST_F(NavigationFollowsTheEye, ScrollSyncKeepsRowsSideBySideAfterFoldsOpenAndClose)
{
    // Blocks layout, soft wrap on, every 40th line of the right file long enough to wrap: rows of
    // many heights, which the folds opening and closing move.
    fixture.settings.setCollapseUnchanged(CollapseDefault::always);
    fixture.settings.setWrapDefault(WrapDefault::always);
    QByteArray left;
    QByteArray right;
    for (int i = 0; i < 1200; ++i) {
        const QByteArray line = "line " + QByteArray::number(i);
        left += line + '\n';
        right += (i % 40 == 7 ? line + ' ' + QByteArray(400, 'w') : i % 150 == 75 ? "changed " + line : line) + '\n';
    }
    showWindow();
    FileDiffView* view = open(write(QStringLiteral("left.txt"), left), write(QStringLiteral("right.txt"), right));
    ASSERT_TRUE(view);
    FileDiffViewModel& model = view->model();
    ASSERT_TRUE(waitUntil([&] { return model.visibleLines().has_value(); }));
    DiffTextView* leftPane = pane(QStringLiteral("tavlon.diff.leftPane"));
    DiffTextView* rightPane = pane(QStringLiteral("tavlon.diff.rightPane"));
    const auto topRow = [](DiffTextView* text) {
        return text->rowGeometry().rowAtY(std::max(0.0, text->verticalOffset() - text->textInsetHeight()));
    };
    const auto expectAlignedAfterScrolling = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::int64_t rows = leftPane->document()->rowCount();
        ASSERT_EQ(rows, rightPane->document()->rowCount());
        ASSERT_TRUE(waitUntil([&] {
            return rightPane->rowGeometry().top(rows - 1) > double(rows - 1) * rightPane->lineHeight() + 1;
        })) << "the right pane's long lines wrap";
        for (const std::int64_t row : { rows / 5, rows / 2, rows * 4 / 5 }) {
            scrollLeftTo(row);
            EXPECT_TRUE(waitUntil([&] { return topRow(rightPane) == topRow(leftPane); }))
                << "left top row " << topRow(leftPane) << ", right " << topRow(rightPane);
        }
    };
    expectAlignedAfterScrolling("folds closed");
    model.setAllFoldsOpen(true);
    ASSERT_TRUE(waitUntil([&] { return leftPane->document()->folds.empty(); }));
    expectAlignedAfterScrolling("folds open");
    model.setAllFoldsOpen(false);
    ASSERT_TRUE(waitUntil([&] { return !leftPane->document()->folds.empty(); }));
    expectAlignedAfterScrolling("folds closed again");
}

} // namespace
} // namespace tavlon
