// The chrome around a two-file comparison's panes (the header row above them, the bottom bar under
// them) against a plain model of what they must show, after generated sequences of what a user
// and other programs do: layout switches, whitespace rule, wrap, line numbers, invisibles, swap,
// change steps, typing and undo, saves, outside writes with a reload, a side turned binary or
// removed. Names of the files hold markup-looking text: it must show as written.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <map>
#include <random>

#include "../Support/ShownToolTip.h"
#include "../Windows/FakeAlertPresenter.h"
#include "../Windows/FakePanels.h"
#include "Chrome/ABHeaderRow.h"
#include "Chrome/PaneSaveControl.h"
#include "Chrome/UnsavedDot.h"
#include "Comparison/ComparisonBottomBar.h"
#include "Comparison/ComparisonToolbar.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/ViewModeControl.h"
#include "EditableComparisonFixture.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"

using namespace tavlon;
using tavlon::testing::FakeAlertPresenter;
using tavlon::testing::FakePanels;
using tavlon::testing::waitUntil;

namespace {

QString expectedPosition(std::int64_t count, std::optional<std::int64_t> current)
{
    if (count == 0)
        return QStringLiteral("No differences");
    if (!current)
        return QString::number(count) + QStringLiteral(" Change") + (count == 1 ? QString() : QStringLiteral("s"));
    return QStringLiteral("Change ") + QString::number(*current + 1) + QStringLiteral(" of ") + QString::number(count);
}

QString expectedShortPosition(std::int64_t count, std::optional<std::int64_t> current)
{
    if (count == 0)
        return QStringLiteral("0");
    if (!current)
        return QString::number(count);
    return QString::number(*current + 1) + QLatin1Char('/') + QString::number(count);
}

class ComparisonChromeSweep : public tavlon::testing::EditableComparison {
protected:
    // Lines from a small vocabulary, some with spaces that only the whitespace rules tell apart.
    static QByteArray randomText(std::mt19937& random)
    {
        static const char* const words[] = { "alpha", "beta", "gamma", "delta", "alpha ", " beta", "gam ma", "" };
        const int lines = std::uniform_int_distribution<int>(0, 14)(random);
        QByteArray text;
        for (int i = 0; i < lines; ++i)
            text += QByteArray(words[std::uniform_int_distribution<int>(0, 7)(random)]) + '\n';
        return text;
    }

    // Every posted refresh has run (the view and the bar refresh at the next turn of the loop).
    static void drain()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        // Refreshes posted by what the last turn heard (a watcher's news), without polling for more.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }

    static bool settled(FileDiffViewModel& model)
    {
        const bool done = waitUntil([&] {
            return !model.isLoading() && !model.isSaving(DiffPane::left) && !model.isSaving(DiffPane::right)
                && model.state().kind() != ComparisonState::Kind::loading;
        });
        drain();
        return done;
    }

    static DiffTextView* shownPane(const FileDiffView& view, DiffPane side)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto panes = view.findChildren<DiffTextView*>(
            side == DiffPane::left ? QStringLiteral("tavlon.diff.leftPane") : QStringLiteral("tavlon.diff.rightPane"));
        for (DiffTextView* found : panes)
            if (found->isVisibleTo(&view))
                return found;
        return nullptr;
    }

    // Checks every text and state of the chrome against the model and what the test knows of
    // the files (which file each side shows, which exist).
    void expectChromeMatches(const FileDiffView& view, FileDiffViewModel& model, const QString& firstFile,
        const QStringList& returnedUnheard, const QString& shownLeft, const QString& shownRight)
    {
        const bool ready = model.state().kind() == ComparisonState::Kind::ready;
        ComparisonBottomBar* bar = view.comparisonBottomBar();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->isVisibleTo(&view), ready);
        if (ready) {
            const auto& alignment = model.alignment();
            const std::int64_t count = alignment ? static_cast<std::int64_t>(alignment->blocks.size()) : 0;
            const std::optional<std::int64_t> current = model.currentBlockIndex();
            const QString full = expectedPosition(count, current);
            EXPECT_EQ(bar->positionText()->toolTip(), full);
            EXPECT_EQ(bar->positionText()->accessibleName(), full);
            if (current)
                EXPECT_LT(*current, count);
            const QString shown = bar->positionText()->text();
            EXPECT_TRUE(shown == full || shown == expectedShortPosition(count, current) || shown.isEmpty())
                << shown.toStdString();
            EXPECT_EQ(bar->previousStepper()->isEnabled(), count > 0);
            EXPECT_EQ(bar->nextStepper()->isEnabled(), count > 0);

            EXPECT_EQ(bar->lineNumbersToggle()->isActive(), settings.showLineNumbers());
            EXPECT_EQ(bar->lineNumbersToggle()->toolTip(),
                settings.showLineNumbers() ? QStringLiteral("Hide Line Numbers") : QStringLiteral("Show Line Numbers"));
            EXPECT_EQ(bar->softWrapToggle()->isActive(), model.softWrap());
            EXPECT_EQ(bar->softWrapToggle()->toolTip(),
                model.softWrap() ? QStringLiteral("Turn Off Soft Wrap") : QStringLiteral("Soft Wrap Lines"));
            const CollapsePlans& plans = model.plans();
            const bool folds = !plans.blocksLeft.runs().empty() || !plans.blocksRight.runs().empty()
                || !plans.fluidLeft.runs().empty() || !plans.fluidRight.runs().empty() || !plans.unified.runs().empty();
            EXPECT_EQ(bar->collapseToggle()->isVisibleTo(bar), folds);
            EXPECT_EQ(bar->collapseToggle()->isActive(), model.collapseUnchanged());
            EXPECT_EQ(bar->collapseToggle()->toolTip(),
                model.collapseUnchanged() ? QStringLiteral("Show Unchanged Lines")
                                          : QStringLiteral("Hide Unchanged Lines"));

            WhitespaceControls* whitespace = bar->whitespaceControls();
            static const QStringList names
                = { QStringLiteral("Exact"), QStringLiteral("Ignore Trailing"), QStringLiteral("Ignore All") };
            const QString name = names.at(static_cast<int>(model.whitespace()));
            EXPECT_EQ(whitespace->whitespaceMenuButton()->toolTip(), QStringLiteral("Whitespace Comparison: ") + name);
            for (QAction* row : whitespace->whitespaceMenu()->actions())
                EXPECT_EQ(row->isChecked(), row->text() == name) << row->text().toStdString();
            const bool always = settings.invisibles() == InvisiblesMode::always;
            EXPECT_EQ(whitespace->showWhitespaceButton()->toolTip(),
                always ? QStringLiteral("Hide Whitespace Characters") : QStringLiteral("Show Whitespace Characters"));
        }

        EXPECT_EQ(view.toolbar()->viewModeControl()->mode(), model.viewMode());

        auto* header = view.findChild<ABHeaderRow*>();
        ASSERT_TRUE(header);
        const bool headerShown = ready || model.isOriginalLeftDirty() || model.isOriginalRightDirty();
        EXPECT_EQ(header->isVisibleTo(&view), headerShown);
        if (!headerShown)
            return;
        EXPECT_TRUE(header->swapButton()->isVisibleTo(header));
        for (DiffPane side : { DiffPane::left, DiffPane::right }) {
            SCOPED_TRACE(side == DiffPane::left ? "left half" : "right half");
            const QString& file = side == DiffPane::left ? shownLeft : shownRight;
            QWidget* half = header->half(side);
            auto* name = half->findChild<QLabel*>(
                side == DiffPane::left ? QStringLiteral("tavlon.diff.name.left") : QStringLiteral("tavlon.diff.name.right"));
            ASSERT_TRUE(name);
            EXPECT_EQ(name->text(), QFileInfo(file).fileName());
            EXPECT_EQ(shownToolTip(half->toolTip()), file);
            // The dirty flags are per file; the file of the first side shows on the left unless swapped.
            const bool showsFirst = file == firstFile;
            const bool dirty = showsFirst ? model.isOriginalLeftDirty() : model.isOriginalRightDirty();
            EXPECT_EQ(half->findChild<UnsavedDot*>()->isVisibleTo(half), dirty);
            auto* save = half->findChild<PaneSaveControl*>();
            EXPECT_EQ(save->saveButton()->isEnabled(), dirty);
            EXPECT_EQ(save->revertButton()->isVisibleTo(half), dirty);
            EXPECT_EQ(save->changedOnDiskButton()->isVisibleTo(half), model.editState(side).changedOnDisk);
            auto* reveal = half->findChild<QToolButton*>(side == DiffPane::left ? QStringLiteral("tavlon.diff.reveal.left")
                                                                               : QStringLiteral("tavlon.diff.reveal.right"));
            ASSERT_TRUE(reveal);
            EXPECT_EQ(reveal->isVisibleTo(half), QFileInfo::exists(file) && !returnedUnheard.contains(file));
        }
    }

    FakeAlertPresenter alerts;
    FakePanels panels;
};

TEST_F(ComparisonChromeSweep, HeaderAndBottomBarShowTheModelAfterEveryAction)
{
    constexpr unsigned start = 20261217;
    std::mt19937 random(start);
    const auto pick = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };

    // Names that look like markup: a tooltip or label that takes them for markup shows other text.
    const QString leftFile = write(QStringLiteral("<b>left & one.txt"), randomText(random));
    const QString rightFile = write(QStringLiteral("<i>right.txt"), randomText(random));
    auto model = makeModel(leftFile, rightFile);
    model->setViewMode(DiffViewMode::blocks);
    FileDiffView::Options options;
    options.alerts = &alerts;
    options.panels = &panels;
    auto view = std::make_unique<FileDiffView>(*model, settings, std::move(options));
    view->resize(1000, 600);
    view->show();
    ASSERT_TRUE(settled(*model));

    bool swapped = false;
    // Files back on disk since the comparison last heard of them, with the count of the model's
    // changes at their return: until its next change the header may still take them for gone.
    std::map<QString, qsizetype> returnedUnheard;
    QStringList steps;
    const auto shown = [&](DiffPane side) { return (side == DiffPane::left) != swapped ? leftFile : rightFile; };
    const auto reloadIfClean = [&] {
        if (!model->hasUnsavedEdits())
            model->reloadFromDisk();
    };

    for (int step = 0; step < 300; ++step) {
        ComparisonBottomBar* bar = view->comparisonBottomBar();
        const bool ready = model->state().kind() == ComparisonState::Kind::ready;
        // What a wrap switch and a change step must do, known before the action.
        const int loadsBefore = loadsStarted;
        const bool editedBefore = model->hasUnsavedEdits();
        const std::optional<std::int64_t> currentBefore = model->currentBlockIndex();
        const std::int64_t countBefore = model->changeBlockCount();
        bool wrapClicked = false;
        std::optional<std::int64_t> stepExpected;
        // A step from a current change on screen goes to its neighbour; from elsewhere the screen
        // decides (tested with the navigation).
        const std::optional<VisibleLines> visible = model->visibleLines();
        const bool currentOnScreen
            = currentBefore && (!visible || model->isBlockVisible(*currentBefore, *visible));
        // Typing and outside writes come more often than the rest; a binary or missing side is
        // rarer and lasts until the next outside write of that side.
        static const int weighted[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 8, 8, 8, 9, 11, 11, 6, 10, 14 };
        int action = weighted[pick(std::size(weighted))];
        if ((action == 12 || action == 13) && pick(3) != 0)
            action = 11;
        steps.append(QString::number(action));
        switch (action) {
        case 0: { // a layout from the toolbar's segments or from elsewhere (a menu command)
            static const DiffViewMode modes[] = { DiffViewMode::blocks, DiffViewMode::fluid, DiffViewMode::unified };
            const DiffViewMode mode = modes[pick(3)];
            if (pick(2))
                view->toolbar()->viewModeControl()->segment(mode)->click();
            else
                model->setViewMode(mode);
            break;
        }
        case 1:
            if (ready)
                bar->whitespaceControls()->whitespaceMenu()->actions().at(pick(3))->trigger();
            break;
        case 2:
            if (ready) {
                bar->softWrapToggle()->click();
                wrapClicked = true;
            }
            break;
        case 3:
            if (ready)
                bar->lineNumbersToggle()->click();
            break;
        case 4:
            if (ready)
                bar->whitespaceControls()->showWhitespaceButton()->click();
            break;
        case 5: {
            auto* header = view->findChild<ABHeaderRow*>();
            if (header->isVisibleTo(view.get()) && header->swapButton()->isVisibleTo(header)) {
                header->swapButton()->click();
                swapped = !swapped;
            }
            break;
        }
        case 6:
            if (ready && bar->nextStepper()->isEnabled()) {
                if (currentOnScreen && !model->isLoading())
                    stepExpected = (*currentBefore + 1) % countBefore;
                bar->nextStepper()->click();
            }
            break;
        case 7:
            if (ready && bar->previousStepper()->isEnabled()) {
                if (currentOnScreen && !model->isLoading())
                    stepExpected = (*currentBefore + countBefore - 1) % countBefore;
                bar->previousStepper()->click();
            }
            break;
        case 8: // typing
        case 9: { // undo
            const DiffPane side = pick(2) ? DiffPane::left : DiffPane::right;
            DiffTextView* pane = ready ? shownPane(*view, side) : nullptr;
            if (pane && pane->isEditable()) {
                if (action == 8)
                    QTest::keyClicks(pane, "x");
                else
                    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
            }
            break;
        }
        case 10: {
            const std::optional<SaveEditsAction> save = view->records().saveEdits;
            if (save && save->saveAll)
                save->saveAll();
            break;
        }
        case 11: // another program writes a side (the comparison is read again when nothing is edited)
        case 12: { // or turns it binary
            const QString file = pick(2) ? leftFile : rightFile;
            const bool wasGone = !QFileInfo::exists(file);
            write(QFileInfo(file).fileName(),
                action == 11 ? randomText(random) : QByteArray("bin\0ary\n", 8));
            reloadIfClean();
            // The watcher lost a removed file: its return is heard of at the model's next change.
            if (wasGone && model->hasUnsavedEdits())
                returnedUnheard[file] = changes.size();
            break;
        }
        case 13: { // a side goes missing
            const QString gone = pick(2) ? leftFile : rightFile;
            QFile::remove(gone);
            reloadIfClean();
            if (model->hasUnsavedEdits()) {
                // Nothing is read again; the header hears of it through the watcher's report.
                auto* header = view->findChild<ABHeaderRow*>();
                const DiffPane side = gone == shown(DiffPane::left) ? DiffPane::left : DiffPane::right;
                auto* reveal = header->half(side)->findChild<QToolButton*>(side == DiffPane::left
                        ? QStringLiteral("tavlon.diff.reveal.left")
                        : QStringLiteral("tavlon.diff.reveal.right"));
                waitUntil([&] {
                    QCoreApplication::sendPostedEvents();
                    return !reveal->isVisibleTo(header);
                });
            }
            break;
        }
        case 14: { // "Save Anyway, Replacing Theirs" on a side that changed on disk
            auto* header = view->findChild<ABHeaderRow*>();
            auto* control = header->half(pick(2) ? DiffPane::left : DiffPane::right)->findChild<PaneSaveControl*>();
            QToolButton* changed = control->changedOnDiskButton();
            if (header->isVisibleTo(view.get()) && changed->isVisibleTo(control) && changed->menu())
                changed->menu()->actions().first()->trigger();
            break;
        }
        case 15: // the user's reload, which drops the edits
            model->reloadFromDisk();
            break;
        }
        ASSERT_TRUE(settled(*model)) << "start " << start << ", steps " << steps.join(u' ').toStdString();
        SCOPED_TRACE(("start " + QString::number(start) + ", steps " + steps.join(u' ')).toStdString());
        if (wrapClicked) {
            // With edits the comparison runs again and keeps the current change; without, it does not.
            EXPECT_EQ(loadsStarted > loadsBefore, editedBefore);
            if (editedBefore && currentBefore && *currentBefore < model->changeBlockCount())
                EXPECT_EQ(model->currentBlockIndex(), currentBefore);
        }
        if (stepExpected)
            EXPECT_EQ(model->currentBlockIndex(), stepExpected);
        std::erase_if(returnedUnheard, [&](const auto& entry) { return changes.size() > entry.second; });
        QStringList unheard;
        for (const auto& entry : returnedUnheard)
            unheard.append(entry.first);
        expectChromeMatches(*view, *model, leftFile, unheard, shown(DiffPane::left), shown(DiffPane::right));
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
