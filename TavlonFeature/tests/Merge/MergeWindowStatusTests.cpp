// What the merge window tells the user and lets the user do, after generated histories of actions
// on generated merges: the counts, the status texts and the enabled state of every control against
// a plain recount of the merge document (git's conflict markers in the bytes a save would write,
// git merge-file's own count at the start), the folds against the generated unchanged runs, the
// lines a side selection takes against the selected text, and the takes against git's favouring
// merges; the reload's window, the change the panes still show, and names that read like markup.

#include "Chrome/AlertPresenter.h"
#include "Merge/MergeBottomBar.h"
#include "Merge/MergeResultController.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeSplitView.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Comparison/ComparisonBottomBar.h"
#include "Comparison/FooterToggle.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"
#include "Windows/MergeSaveQuestions.h"

#include "../Support/ShownToolTip.h"
#include "../Windows/FakeAlertPresenter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSemaphore>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

#include <array>
#include <random>
#include <set>
#include <unordered_set>

namespace tavlon {
namespace {

using testing::FakeAlertPresenter;
using testing::TempFolder;
using testing::waitUntil;

// A merge of unique lines: unchanged runs ("same …", some long enough to fold) between conflicts,
// changes of one side and changes both sides made alike. `runs` keeps each unchanged run's length
// and whether it starts the file or ends it.
struct GeneratedMerge {
    QByteArray base;
    QByteArray local;
    QByteArray remote;
    struct Run {
        int lines = 0;
        bool head = false;
        bool tail = false;
    };
    std::vector<Run> runs;
};

GeneratedMerge generatedMerge(std::mt19937& random)
{
    const auto below = [&](std::uint32_t n) { return int(random() % n); };
    GeneratedMerge merge;
    int line = 0;
    const auto same = [&](int count, bool head, bool tail) {
        for (int i = 0; i < count; ++i, ++line) {
            const QByteArray text = "same " + QByteArray::number(line) + "\n";
            merge.base += text;
            merge.local += text;
            merge.remote += text;
        }
        if (count > 0)
            merge.runs.push_back({ count, head, tail });
    };
    const auto lines = [&](const char* prefix, int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += prefix + QByteArray::number(line) + "_" + QByteArray::number(i) + "\n";
        return text;
    };
    // Now and then three identical files: nothing to decide.
    const int places = below(16) == 0 ? 0 : 1 + below(5);
    for (int place = 0; place < places; ++place) {
        // Long runs fold (ten hidden lines and three of context on each side of a change); short
        // ones do not. Changes keep four lines apart: git joins two conflicts with fewer lines
        // between them into one, and the merge keeps them apart (the count here is git's).
        const int run = below(3) == 0 ? 4 + below(4) : 8 + below(18);
        same(place == 0 && below(4) == 0 ? 0 : run, place == 0, false);
        const int kind = below(5);
        const QByteArray base = lines("base ", below(3));
        if (kind <= 1) {
            merge.base += base;
            merge.local += lines("local ", 1 + below(3));
            merge.remote += lines("remote ", 1 + below(3));
        } else {
            const char* prefixes[] = { "local only ", "remote only ", "both " };
            const QByteArray changed = lines(prefixes[kind - 2], 1 + below(2));
            merge.base += base;
            merge.local += kind == 3 ? base : changed;
            merge.remote += kind == 2 ? base : changed;
        }
        ++line;
    }
    same(below(3) == 0 ? 1 + below(3) : 2 + below(24), places == 0, true);
    return merge;
}

QList<QByteArray> linesOf(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

class MergeWindowStatus : public ::testing::Test {
protected:
    void open(const GeneratedMerge& merge)
    {
        if (model)
            model->close();
        view = nullptr;
        window.reset();
        model.reset();
        base = folder.write(QStringLiteral("base.txt"), merge.base);
        local = folder.write(QStringLiteral("local.txt"), merge.local);
        remote = folder.write(QStringLiteral("remote.txt"), merge.remote);
        output = folder.filePath(QStringLiteral("out.txt"));
        QFile::remove(output);
        session = ComparisonSession { QUuid::createUuid(), ComparisonRequest::merge(base, local, remote, output, QUuid()) };
        MergeViewModel::Environment environment;
        // Every change of the side panes' arrangement or folds has their documents made on a
        // thread of their own first, the path a long merge takes.
        environment.preparedSidesFromRows = preparedSidesFromRows;
        environment.beforeSideDocuments = beforeSideDocuments;
        model = std::make_shared<MergeViewModel>(session, settings, std::move(environment));
        window = std::make_unique<QWidget>();
        view = new MergeView(model, settings, QStringLiteral("out.txt"), window.get());
        view->setAlertPresenter(&alerts);
        window->resize(1100, 640);
        view->resize(1100, 640);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return model->isReady() && view->editor() != nullptr; }));
    }
    template <typename T> T* find(const char* name) const
    {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    // Lets the window catch up: a load, a change of the folds waiting for its documents, a save.
    bool settled() const
    {
        return waitUntil([&] {
            QCoreApplication::processEvents();
            return model->state().kind() != ComparisonState::Kind::loading && !model->awaitsSideDocuments()
                && !model->preparesSideDocuments() && !model->isSaving() && view->editor() != nullptr;
        });
    }
    QByteArray document() const
    {
        return model->controller() ? QByteArray::fromStdString(model->controller()->outputData().value_or(std::string()))
                                   : QByteArray();
    }
    // git's merge of the inputs on disk, and how many conflicts it counts.
    std::pair<QByteArray, int> gitMerge(const QStringList& more = {}) const
    {
        QProcess git;
        git.start(QStringLiteral("git"),
            QStringList { QStringLiteral("merge-file"), QStringLiteral("-p"), QStringLiteral("-L"), QStringLiteral("LOCAL"),
                QStringLiteral("-L"), QStringLiteral("BASE"), QStringLiteral("-L"), QStringLiteral("REMOTE") }
                + more + QStringList { local, base, remote });
        if (!git.waitForFinished(30000) || git.exitStatus() != QProcess::NormalExit)
            return { {}, -1 };
        return { git.readAllStandardOutput(), git.exitCode() };
    }
    // The merge a model opened afresh over the same files makes, and its conflicts.
    std::pair<QByteArray, int> freshMerge()
    {
        MergeViewModel fresh(session, settings);
        fresh.load();
        if (!waitUntil([&] { return fresh.state().kind() != ComparisonState::Kind::loading; }) || !fresh.controller())
            return { {}, -1 };
        return { QByteArray::fromStdString(fresh.controller()->outputData().value_or(std::string())),
            int(fresh.conflictCount()) };
    }
    QByteArray read(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The More Resolutions menu as the user opens it.
    QAction* moreItem(const QString& text) const
    {
        QMenu* menu = find<QToolButton>("tavlon.merge.moreResolutions")->menu();
        Q_EMIT menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    TempFolder folder;
    DiffSettings settings { folder.filePath(QStringLiteral("preferences.json")), std::nullopt };
    ComparisonSession session;
    QString base;
    QString local;
    QString remote;
    QString output;
    std::shared_ptr<MergeViewModel> model;
    std::unique_ptr<QWidget> window;
    MergeView* view = nullptr;
    FakeAlertPresenter alerts;
    std::int64_t preparedSidesFromRows = 100000;
    std::function<void(const std::atomic<bool>& abandoned)> beforeSideDocuments;
};

QString counted(std::int64_t count, const char* noun)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(noun)).arg(count == 1 ? "" : "s");
}

TEST_F(MergeWindowStatus, GeneratedHistoriesKeepEveryCountTextAndControlOnAPlainRecount)
{
    const std::uint32_t start = 20261217; // the generator's start: a failing history replays from it
    std::mt19937 random(start);
    const auto below = [&](std::uint32_t n) { return std::int64_t(random() % n); };
    for (int round = 0; round < 32; ++round) {
        const GeneratedMerge merge = generatedMerge(random);
        preparedSidesFromRows = round % 2 == 0 ? 100000 : 1;
        std::string history = "generator's start " + std::to_string(start) + ", round " + std::to_string(round)
            + "\nbase:\n" + merge.base.toStdString() + "local:\n" + merge.local.toStdString() + "remote:\n"
            + merge.remote.toStdString() + "steps:";
        open(merge);
        if (HasFatalFailure())
            return;
        auto [gitText, gitConflicts] = gitMerge();
        ASSERT_GE(gitConflicts, 0);
        // The document as loaded is git's, its counts git's count.
        EXPECT_EQ(document().toStdString(), gitText.toStdString()) << history;
        EXPECT_EQ(model->conflictCount(), gitConflicts) << history;
        QByteArray loaded = document();
        // The sides as the merge read them (another program's later write is only offered).
        std::array<QByteArray, 3> inputsLoaded { read(base), read(local), read(remote) };
        // The unchanged runs are the generated ones until another program changes an input.
        bool runsAsGenerated = true;
        // Whether the user typed into the result since it loaded.
        bool typed = false;
        int outsideWrites = 0;

        const auto check = [&](const std::string& step) {
            SCOPED_TRACE(history);
            ASSERT_TRUE(settled()) << step;
            ASSERT_TRUE(model->isReady()) << step;
            MergeResultController* controller = model->controller();
            ASSERT_NE(controller, nullptr);
            const QByteArray bytes = document();
            // The plain recount: one block of git's markers for each conflict left open.
            const std::int64_t open = bytes.count("<<<<<<< LOCAL\n");
            EXPECT_EQ(model->unresolvedCount(), open) << step;
            EXPECT_EQ(std::int64_t(model->unresolvedDecisionIDs().size()), open) << step;
            const std::int64_t decisions = model->decisionCount();
            EXPECT_EQ(std::int64_t(model->decisionOrder().size()), decisions) << step;

            // The bottom bar.
            auto* counter = find<FittingLabel>("tavlon.merge.counter");
            const std::optional<std::int64_t> current = model->currentDecisionID();
            QString expectedCounter = counted(decisions, "change");
            if (current) {
                const auto at = std::ranges::find(model->decisionOrder(), *current);
                ASSERT_NE(at, model->decisionOrder().end()) << step;
                expectedCounter = QStringLiteral("Change %1 of %2").arg(at - model->decisionOrder().begin() + 1).arg(decisions);
            }
            if (decisions == 0)
                expectedCounter = QStringLiteral("Files are identical");
            else if (open == 0)
                expectedCounter += QStringLiteral("  ✓");
            EXPECT_EQ(counter->candidates().value(0), expectedCounter) << step;
            auto* nextUnresolved = find<QToolButton>("tavlon.merge.nextUnresolved");
            EXPECT_EQ(nextUnresolved->isVisibleTo(view), open >= 1) << step;
            if (open >= 1) {
                EXPECT_TRUE(nextUnresolved->text().endsWith(QString::number(open))) << step;
            }
            EXPECT_EQ(find<QToolButton>("tavlon.merge.toolbar.nextUnresolved")->isEnabled(), open >= 1) << step;
            for (const char* take : { "tavlon.merge.takeLeft", "tavlon.merge.takeBoth", "tavlon.merge.takeRight" })
                EXPECT_EQ(find<QToolButton>(take)->isEnabled(), current.has_value()) << step << " " << take;
            for (const char* take : { "tavlon.merge.takeAllLeft", "tavlon.merge.takeAllRight" })
                EXPECT_EQ(find<QToolButton>(take)->isEnabled(), gitConflicts > 0) << step << " " << take;
            EXPECT_EQ(find<QToolButton>("tavlon.merge.previousChange")->isEnabled(), decisions > 0) << step;
            EXPECT_EQ(find<QToolButton>("tavlon.merge.basePeek")->isEnabled(), current.has_value()) << step;
            // The save state.
            const QWidget* saveState = find<FittingLabel>("tavlon.merge.saveState")->parentWidget();
            const QString saveText = find<FittingLabel>("tavlon.merge.saveState")->candidates().value(0);
            if (model->isCleanSaved())
                EXPECT_TRUE(saveState->isVisibleTo(view) && saveText == QStringLiteral("Saved")) << step;
            else if (model->isDirty())
                EXPECT_TRUE(saveState->isVisibleTo(view) && saveText == QStringLiteral("Unsaved changes")) << step;
            else
                EXPECT_FALSE(saveState->isVisibleTo(view)) << step;
            // Reverting is offered exactly when the document is not the merge as loaded.
            QAction* revert = moreItem(QStringLiteral("Revert the Whole Merge"));
            ASSERT_NE(revert, nullptr);
            if (!revert->isEnabled()) {
                EXPECT_EQ(bytes, loaded) << step;
            }

            // The title: the pill and the end of the subtitle.
            const QString remaining = counted(open, "conflict") + QStringLiteral(" remaining");
            if (decisions >= 1) {
                EXPECT_EQ(find<QLabel>("tavlon.merge.status")->text(),
                    open == 0 ? QStringLiteral("Merge Resolved — ") + counted(decisions, "change") : remaining)
                    << step;
            }
            const QString subtitle = find<QLabel>("tavlon.merge.subtitle")->text();
            if (decisions == 0) {
                EXPECT_EQ(subtitle, QStringLiteral("Files are identical")) << step;
                EXPECT_FALSE(find<QLabel>("tavlon.merge.status")->isVisibleTo(view)) << step;
            }
            else if (open >= 1)
                EXPECT_TRUE(subtitle == remaining || subtitle.endsWith(QStringLiteral(" · ") + remaining))
                    << step << " " << subtitle.toStdString();
            else
                EXPECT_FALSE(subtitle.contains(QStringLiteral("remaining"))) << step;

            // The folds: a closed fold of the result hides only lines all three inputs have, never a
            // decision's rows; the bar counts exactly the rows hidden.
            const QList<QByteArray> baseLines = linesOf(inputsLoaded[0]);
            const QList<QByteArray> localLines = linesOf(inputsLoaded[1]);
            const QList<QByteArray> remoteLines = linesOf(inputsLoaded[2]);
            std::set<QByteArray> common;
            for (const QByteArray& line : baseLines)
                if (localLines.contains(line) && remoteLines.contains(line))
                    common.insert(line);
            MergeResultPaneView* pane = view->editor()->resultPane();
            const QList<QByteArray> rows = linesOf(pane->textView()->text().toUtf8());
            std::int64_t hidden = 0;
            std::set<std::int64_t> closedIDs;
            for (const MergeResultPaneView::ClosedFold& fold : pane->closedFoldRows()) {
                closedIDs.insert(fold.id);
                hidden += fold.rows.upperBound - fold.rows.lowerBound;
                // (Or lines the user typed into while they were shown.)
                for (std::int64_t row = fold.rows.lowerBound; row < fold.rows.upperBound; ++row)
                    EXPECT_TRUE(row < rows.size() && (common.contains(rows[row]) || rows[row].contains("typed")))
                        << step << ": row " << row << " hidden by fold " << fold.id;
                for (const std::int64_t id : model->decisionOrder()) {
                    const std::optional<RowRange> decided = controller->rows(id);
                    if (decided && !decided->isEmpty()) {
                        EXPECT_TRUE(decided->upperBound <= fold.rows.lowerBound || decided->lowerBound >= fold.rows.upperBound)
                            << step << ": decision " << id << " under fold " << fold.id;
                    }
                }
            }
            // In the side panes every line of every change shows on the change's rows, never under
            // a fold's band.
            if (model->viewMode() != DiffViewMode::unified) {
                for (const bool remoteSide : { false, true }) {
                    DiffTextView* side = (remoteSide ? view->editor()->remotePane() : view->editor()->localPane())->textView();
                    const QList<QByteArray> inputLines = linesOf(inputsLoaded[remoteSide ? 2 : 1]);
                    const QStringList shownRows = side->text().split(u'\n');
                    for (const MergeSegmentModel& segment : controller->segments()) {
                        const LineRange range = remoteSide ? segment.remoteRange : segment.localRange;
                        if (segment.kind.kind == MergeRegionKind::Case::unchanged || range.isEmpty())
                            continue;
                        const RowRange sideRows = view->editor()->sideRows(range, !remoteSide);
                        QList<QByteArray> shown;
                        for (std::int64_t row = sideRows.lowerBound; row < sideRows.upperBound; ++row)
                            if (row < std::int64_t(side->rows().size()) && side->rows()[std::size_t(row)].line())
                                shown.append(shownRows.value(row).toUtf8());
                        EXPECT_EQ(shown, inputLines.mid(range.lowerBound, range.upperBound - range.lowerBound))
                            << step << (remoteSide ? ": remote" : ": local") << " rows " << sideRows.lowerBound << "-"
                            << sideRows.upperBound;
                    }
                }
            }
            std::set<std::int64_t> shut;
            for (const MergeFolds::Range& range : model->folds().foldRanges(controller->regionLayouts()))
                if (!model->isFoldOpen(range.segment))
                    shut.insert(range.segment);
            EXPECT_EQ(closedIDs, shut) << step;
            EXPECT_EQ(model->hiddenLineCount(), hidden) << step;
            auto* hiddenButton = find<QToolButton>("tavlon.merge.hiddenLines");
            EXPECT_EQ(hiddenButton->isVisibleTo(view), hidden >= 1) << step;
            if (hidden >= 1) {
                EXPECT_EQ(hiddenButton->toolTip(), QStringLiteral("Show all %1 hidden lines in this merge").arg(hidden)) << step;
            }
            EXPECT_EQ(find<QToolButton>("tavlon.merge.collapseUnchanged")->isVisibleTo(view), !model->folds().candidates.empty())
                << step;
            // All folds closed by the default: exactly the generated runs' lines past their context.
            if (runsAsGenerated && model->collapseUnchanged() && model->overriddenFolds().empty()) {
                std::int64_t expected = 0;
                for (const GeneratedMerge::Run& run : merge.runs) {
                    const int lines = run.lines - (run.head ? 0 : 3) - (run.tail ? 0 : 3);
                    expected += lines >= 10 ? lines : 0;
                }
                EXPECT_EQ(hidden, expected) << step;
            }
        };

        check("opened");
        if (HasFatalFailure())
            return;
        QUndoStack* undo = view->editor()->resultPane()->textView()->undoStack();
        for (int step = 0; step < 30; ++step) {
            const std::optional<std::int64_t> before = model->currentDecisionID();
            const std::vector<std::int64_t> order = model->decisionOrder();
            const std::unordered_set<std::int64_t> openFolds = model->openFoldIDs();
            std::string did;
            const std::int64_t action = below(28);
            switch (action) {
            case 0:
            case 1:
            case 2: {
                // A take button, then the advance: to the next open conflict while any is left,
                // else to the next change, staying on the last.
                const char* names[] = { "tavlon.merge.takeLeft", "tavlon.merge.takeRight", "tavlon.merge.takeBoth" };
                did = names[action];
                find<QToolButton>(names[action])->click();
                const std::vector<std::int64_t> openIDs = model->unresolvedDecisionIDs();
                if (!before || order.empty())
                    break;
                const auto at = std::ranges::find(order, *before) - order.begin();
                std::optional<std::int64_t> expected = *before;
                if (!openIDs.empty()) {
                    expected = openIDs.front();
                    for (const std::int64_t id : openIDs)
                        if (std::ranges::find(order, id) - order.begin() > at) {
                            expected = id;
                            break;
                        }
                } else if (at + 1 < std::int64_t(order.size())) {
                    expected = order[at + 1];
                }
                EXPECT_EQ(model->currentDecisionID(), expected) << history << did;
                break;
            }
            case 3:
            case 4: {
                const QString items[] = { QStringLiteral("Take Both — Right Side First"),
                    QStringLiteral("Take Base — the Common Ancestor") };
                QAction* item = moreItem(items[action - 3]);
                did = items[action - 3].toStdString();
                if (item && item->isEnabled())
                    item->trigger();
                break;
            }
            case 5: {
                QAction* item = moreItem(QStringLiteral("Undo This Change — Back to Unresolved"));
                if (!item)
                    item = moreItem(QStringLiteral("Undo This Change — Back to the Auto-merge"));
                did = item ? item->text().toStdString() : "no undo item";
                if (item && item->isEnabled())
                    item->trigger();
                break;
            }
            case 6:
                did = "take all from left";
                find<QToolButton>("tavlon.merge.takeAllLeft")->click();
                break;
            case 7:
                did = "take all from right";
                find<QToolButton>("tavlon.merge.takeAllRight")->click();
                break;
            case 8:
            case 9:
                did = "undo";
                undo->undo();
                break;
            case 10:
                did = "redo";
                undo->redo();
                break;
            case 11: {
                // Typing inside a change's rows in the result.
                if (order.empty())
                    break;
                const std::int64_t id = order[std::size_t(below(order.size()))];
                const std::optional<RowRange> rows = model->controller()->rows(id);
                if (!rows || rows->isEmpty())
                    break;
                DiffTextView* result = view->editor()->resultPane()->textView();
                const std::int64_t row = rows->lowerBound + below(rows->upperBound - rows->lowerBound);
                const std::int64_t at = result->charStartOffsets()[std::size_t(row)] + 1;
                result->setSelection(at, at);
                result->insertText(QStringLiteral("typed"));
                did = "typed into change " + std::to_string(id);
                break;
            }
            case 12:
                did = below(2) ? "next change" : "previous change";
                find<QToolButton>(did == "next change" ? "tavlon.merge.nextChange" : "tavlon.merge.previousChange")->click();
                break;
            case 13:
                did = "next unresolved";
                find<QToolButton>("tavlon.merge.nextUnresolved")->click();
                if (const std::vector<std::int64_t> openIDs = model->unresolvedDecisionIDs(); !openIDs.empty()) {
                    EXPECT_TRUE(model->currentDecisionID() && std::ranges::count(openIDs, *model->currentDecisionID()) == 1)
                        << history << did;
                }
                break;
            case 14:
                did = "collapse toggle";
                find<QToolButton>("tavlon.merge.collapseUnchanged")->click();
                break;
            case 15:
                did = "hidden lines button";
                find<QToolButton>("tavlon.merge.hiddenLines")->click();
                break;
            case 16: {
                if (model->folds().candidates.empty())
                    break;
                const std::int64_t id = model->folds().candidates[std::size_t(below(model->folds().candidates.size()))].segment;
                did = "fold chip " + std::to_string(id);
                model->toggleFold(id, model->isFoldOpen(id), false);
                break;
            }
            case 17:
                did = "save";
                model->save();
                EXPECT_TRUE(settled());
                EXPECT_EQ(read(output), document()) << history << did;
                break;
            case 18:
                did = "reload";
                model->reloadAfterExternalChange();
                break;
            case 20:
            case 23:
            case 24:
            case 25: {
                // Lines selected in a side pane become the change: exactly the selected lines.
                if (!before || model->viewMode() == DiffViewMode::unified)
                    break;
                const bool remote = below(2) == 1;
                DiffTextView* side = (remote ? view->editor()->remotePane() : view->editor()->localPane())->textView();
                const std::int64_t length = side->text().size();
                const MergeSegmentModel& segment
                    = model->controller()->segments()[*model->controller()->segmentIndex(*before)];
                const LineRange range = remote ? segment.remoteRange : segment.localRange;
                // Most selections start about the change's rows, from a row's start, its middle or
                // its line break; some anywhere.
                const RowRange around = view->editor()->sideRows(range, !remote);
                std::int64_t from = below(length + 1);
                if (below(4) != 0 && !side->charStartOffsets().empty()) {
                    const std::int64_t row = std::clamp<std::int64_t>(around.lowerBound - 1 + below(around.upperBound - around.lowerBound + 2),
                        0, std::int64_t(side->charStartOffsets().size()) - 1);
                    from = std::min(length, side->charStartOffsets()[std::size_t(row)] + below(3) * below(8));
                }
                const std::int64_t to = std::min(length, from + below(3) * below(30));
                if (below(2) == 0)
                    side->setSelection(from, to);
                else
                    side->setSelection(to, from);
                // The lines of the rows the selection touches (a caret: its row), among the change's.
                const QList<QByteArray> inputLines = linesOf(inputsLoaded[remote ? 2 : 1]);
                QStringList expected;
                const auto& starts = side->charStartOffsets();
                for (std::size_t row = 0; row < side->rows().size(); ++row) {
                    const std::int64_t rowStart = starts[row];
                    const std::int64_t rowEnd = row + 1 < starts.size() ? starts[row + 1] : length + 1;
                    const bool touched = from == to ? (from >= rowStart && from < rowEnd) : (from < rowEnd && to > rowStart);
                    const QString shown = side->text().mid(rowStart, rowEnd - rowStart).chopped(rowEnd > length ? 0 : 1);
                    for (std::int64_t line = range.lowerBound; touched && line < range.upperBound; ++line)
                        if (shown.toUtf8() == inputLines.value(line))
                            expected.append(shown);
                }
                const bool append = below(2) == 1;
                did = std::string(append ? "add" : "use") + " selected " + (remote ? "right" : "left") + " lines "
                    + std::to_string(from) + "-" + std::to_string(to);
                model->composeSelectedLines(remote, append);
                if (!expected.isEmpty() && !append) {
                    const std::optional<RowRange> rows = model->controller()->rows(*before);
                    ASSERT_TRUE(rows.has_value());
                    const QStringList result = view->editor()->resultPane()->textView()->text().split(u'\n');
                    EXPECT_EQ(result.mid(rows->lowerBound, rows->upperBound - rows->lowerBound), expected)
                        << history << did;
                }
                break;
            }
            case 27: {
                // Typing anywhere in the result; a key that lands in a closed fold opens it and
                // changes nothing.
                DiffTextView* result = view->editor()->resultPane()->textView();
                const QString before = result->text();
                const std::int64_t at = below(before.size() + 1);
                const std::int64_t row = before.left(at).count(u'\n');
                std::optional<std::int64_t> folded;
                for (const MergeResultPaneView::ClosedFold& fold : view->editor()->resultPane()->closedFoldRows())
                    if (fold.rows.lowerBound <= row && row < fold.rows.upperBound)
                        folded = fold.id;
                did = "typed at " + std::to_string(at) + (folded ? " in fold " + std::to_string(*folded) : "");
                result->setSelection(at, at);
                result->insertText(QStringLiteral("typed"));
                if (folded) {
                    ASSERT_TRUE(settled());
                    EXPECT_TRUE(model->isFoldOpen(*folded)) << history << did;
                }
                break;
            }
            case 26: {
                // Reverting the whole merge gives the merge as loaded back, every conflict open.
                QAction* item = moreItem(QStringLiteral("Revert the Whole Merge"));
                did = "revert the whole merge";
                if (!item || !item->isEnabled())
                    break;
                item->trigger();
                EXPECT_EQ(document().toStdString(), loaded.toStdString()) << history << did;
                EXPECT_EQ(model->unresolvedCount(), loaded.count("<<<<<<< LOCAL\n")) << history << did;
                break;
            }
            case 21:
            case 22: {
                const DiffViewMode modes[] = { DiffViewMode::blocks, DiffViewMode::fluid, DiffViewMode::unified };
                const DiffViewMode mode = modes[below(3)];
                did = std::string("view mode ") + std::to_string(int(mode));
                model->setViewMode(mode);
                break;
            }
            default: {
                // Another program adds a line to an input; a merge with nothing decided or saved
                // re-runs, any other offers the reload.
                const QString* inputs[] = { &base, &local, &remote };
                const QString& path = *inputs[below(3)];
                QList<QByteArray> lines = linesOf(read(path));
                lines.insert(qsizetype(below(lines.size() + 1)), "outside " + QByteArray::number(++outsideWrites));
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(lines.join('\n') + '\n');
                file.close();
                const bool quiet = !model->isDirty() && !model->isCleanSaved();
                const std::int64_t generation = model->modelGeneration();
                Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
                Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
                did = std::string("outside change to ") + QFileInfo(path).fileName().toStdString();
                EXPECT_TRUE(waitUntil([&] {
                    return quiet ? model->modelGeneration() != generation && model->isReady() : model->hasExternalChanges();
                })) << history << did;
                runsAsGenerated = false;
                break;
            }
            }
            history += " " + did + ";";
            // Deciding, stepping and undoing never open or shut a fold (an undone key, or a revert of
            // a line typed into, may reach into one: that opens it).
            const bool keepsFolds = !(action >= 14 && action <= 16) && action != 18 && action != 19;
            if (action == 11 || action == 27)
                typed = true;
            if (keepsFolds && action != 27 && !((action == 8 || action == 9 || action == 10 || action == 26) && typed)) {
                ASSERT_TRUE(settled());
                EXPECT_TRUE(model->openFoldIDs() == openFolds) << history;
            }
            // A re-run of the merge starts a new document, counted by git again.
            if (action == 18 || (action == 19 && !model->hasExternalChanges())) {
                ASSERT_TRUE(settled()) << history;
                // Inputs another program changed may hold changes that git cuts otherwise (it
                // trims lines both sides of a conflict share): those are compared with the merge a
                // fresh window makes of them.
                std::tie(gitText, gitConflicts) = runsAsGenerated ? gitMerge() : freshMerge();
                EXPECT_EQ(document().toStdString(), gitText.toStdString()) << history;
                EXPECT_EQ(model->conflictCount(), gitConflicts) << history;
                EXPECT_EQ(model->unresolvedCount(), gitConflicts) << history;
                EXPECT_FALSE(model->isDirty()) << history;
                loaded = document();
                inputsLoaded = { read(base), read(local), read(remote) };
                typed = false;
                undo = view->editor()->resultPane()->textView()->undoStack();
            }
            check(did);
            if (HasFatalFailure())
                return;
            if (HasFailure())
                return;
        }
    }
}

TEST_F(MergeWindowStatus, WhileTheMergeIsReadAgainItsControlsLeaveTheMergeBeingReplacedAlone)
{
    // Two conflicts; the first one taken, so that the reload has something to confirm and undo has
    // something to take back.
    GeneratedMerge merge;
    merge.base = "a\nb\nc\nd\ne\nf\ng\nh\n";
    merge.local = "a\nB1\nc\nd\ne\nf\nG1\nh\n";
    merge.remote = "a\nB2\nc\nd\ne\nf\nG2\nh\n";
    open(merge);
    ASSERT_FALSE(HasFatalFailure());
    find<QToolButton>("tavlon.merge.takeLeft")->click();
    ASSERT_EQ(model->unresolvedCount(), 1);
    ASSERT_TRUE(model->isDirty());

    // The files are read again: until the new merge comes in (its outcome waits for the event
    // loop), what the bar offers would act on the merge about to go, which the window no longer
    // shows and the menus no longer reach.
    model->reloadAfterExternalChange();
    ASSERT_EQ(model->state().kind(), ComparisonState::Kind::loading);
    ASSERT_FALSE(model->isDirty());
    for (const char* name : { "tavlon.merge.takeLeft", "tavlon.merge.takeBoth", "tavlon.merge.takeRight",
             "tavlon.merge.takeAllLeft", "tavlon.merge.takeAllRight" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(find<QToolButton>(name)->isEnabled());
        find<QToolButton>(name)->click();
    }
    for (const QString& item : { QStringLiteral("Take Both — Right Side First"), QStringLiteral("Take Base — the Common Ancestor"),
             QStringLiteral("Undo This Change — Back to Unresolved"), QStringLiteral("Revert the Whole Merge") }) {
        QAction* action = moreItem(item);
        ASSERT_NE(action, nullptr) << item.toStdString();
        EXPECT_FALSE(action->isEnabled()) << item.toStdString();
        if (action->isEnabled())
            action->trigger();
    }
    EXPECT_FALSE(model->isDirty());

    // The new merge: nothing decided, nothing unsaved, every count its own.
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->unresolvedCount(), 2);
    EXPECT_EQ(document().count("<<<<<<< LOCAL\n"), 2);
    EXPECT_FALSE(model->isDirty());
    EXPECT_FALSE(find<FittingLabel>("tavlon.merge.saveState")->parentWidget()->isVisibleTo(view));
    EXPECT_EQ(find<QLabel>("tavlon.merge.status")->text(), QStringLiteral("2 conflicts remaining"));
    EXPECT_TRUE(find<QToolButton>("tavlon.merge.takeLeft")->isEnabled());
}

TEST_F(MergeWindowStatus, SideSelectionsTakeExactlyTheSelectedLinesOfTheChange)
{
    GeneratedMerge merge;
    merge.base = "a\nb\nc\nd\ne\nf\n";
    merge.local = "a\nL1\nL2\nL3\ne\nf\n";
    merge.remote = "a\nR1\nR2\ne\nf\n";
    open(merge);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(model->unresolvedCount(), 1);
    struct Case {
        const char* what;
        bool remote;
        // The selection, as (line, column) of its anchor and of its end, in the pane's text; the
        // column may be the line's length (its line break).
        std::pair<const char*, int> anchor;
        std::pair<const char*, int> end;
        QStringList taken;
    };
    const Case cases[] = {
        { "two whole lines, up to the start of the next", false, { "L1", 0 }, { "L3", 0 }, { "L1", "L2" } },
        { "a caret", false, { "L2", 1 }, { "L2", 1 }, { "L2" } },
        { "from the line above into the change", false, { "a", 0 }, { "L1", 1 }, { "L1" } },
        { "backwards over the change", false, { "L3", 2 }, { "L1", 0 }, { "L1", "L2", "L3" } },
        { "from the last line's break into the line below", false, { "L3", 2 }, { "e", 1 }, { "L3" } },
        { "only a line below the change", false, { "e", 0 }, { "f", 0 }, {} },
        { "the other side, a whole line", true, { "R2", 0 }, { "e", 0 }, { "R2" } },
    };
    for (const DiffViewMode mode : { DiffViewMode::blocks, DiffViewMode::fluid }) {
        model->setViewMode(mode);
        ASSERT_TRUE(settled());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode == DiffViewMode::fluid ? " (fluid)" : " (blocks)"));
            model->setCurrentDecision(model->decisionOrder().front());
            MergeSplitView* editor = view->editor();
            DiffTextView* pane = (c.remote ? editor->remotePane() : editor->localPane())->textView();
            const QString text = pane->text();
            const auto offset = [&](std::pair<const char*, int> at) -> std::int64_t {
                const QString line = QString::fromLatin1(at.first);
                const qsizetype found = text.startsWith(line + u'\n') ? 0 : text.indexOf(u'\n' + line + u'\n');
                EXPECT_GE(found, 0) << at.first;
                return (found == 0 ? 0 : found + 1) + at.second;
            };
            pane->setSelection(offset(c.anchor), offset(c.end));
            std::vector<ComposedLine> lines = editor->selectedSideLines(c.remote);
            QStringList taken;
            const QList<QByteArray> sideLines = linesOf(c.remote ? merge.remote : merge.local);
            for (const ComposedLine& line : lines)
                taken.append(QString::fromLatin1(sideLines.value(line.line)));
            EXPECT_EQ(taken, c.taken);
            // The context menu offers the lines exactly when there are some, and using them makes
            // the change those lines.
            std::unique_ptr<QMenu> menu(editor->sideMenu(c.remote));
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->actions().value(0)->isEnabled(), !c.taken.isEmpty());
            if (c.taken.isEmpty())
                continue;
            menu->actions().value(0)->trigger();
            const std::optional<RowRange> rows = model->controller()->rows(model->decisionOrder().front());
            ASSERT_TRUE(rows.has_value());
            const QStringList result = view->editor()->resultPane()->textView()->text().split(u'\n');
            EXPECT_EQ(result.mid(rows->lowerBound, rows->upperBound - rows->lowerBound), c.taken);
            view->editor()->resultPane()->textView()->undoStack()->undo();
            EXPECT_EQ(model->unresolvedCount(), 1);
        }
    }
}

// A change of the folds whose side documents are made on their own thread, held there: the bar
// shows what the panes show meanwhile, resolutions and their undo count as ever, and once the
// documents come in the folds are the ones asked for, hiding only unchanged lines.
TEST_F(MergeWindowStatus, AFoldChangeHeldOnItsThreadKeepsTheBarOnWhatThePanesShow)
{
    QSemaphore entered;
    QSemaphore release;
    beforeSideDocuments = [&](const std::atomic<bool>& abandoned) {
        entered.release();
        while (!abandoned.load() && !release.tryAcquire(1, 10)) {
        }
    };
    preparedSidesFromRows = 1;
    settings.setCollapseUnchanged(CollapseDefault::never);
    GeneratedMerge merge;
    for (int i = 0; i < 40; ++i) {
        const QByteArray line = "same " + QByteArray::number(i) + "\n";
        merge.base += line;
        merge.local += i == 20 ? QByteArray("local 20\n") : line;
        merge.remote += i == 20 ? QByteArray("remote 20\n") : line;
    }
    merge.runs = { { 20, true, false }, { 19, false, true } };
    open(merge);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(model->folds().candidates.size(), 2u);
    ASSERT_FALSE(model->collapseUnchanged());

    auto* collapse = find<QToolButton>("tavlon.merge.collapseUnchanged");
    auto* hiddenLines = find<QToolButton>("tavlon.merge.hiddenLines");
    collapse->click();
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    ASSERT_TRUE(model->awaitsSideDocuments());
    QCoreApplication::processEvents();
    // Held: the panes still show every line, and so does the bar.
    EXPECT_FALSE(model->collapseUnchanged());
    EXPECT_FALSE(static_cast<FooterToggle*>(collapse)->isActive());
    EXPECT_FALSE(hiddenLines->isVisibleTo(view));
    EXPECT_EQ(model->hiddenLineCount(), 0);
    EXPECT_TRUE(view->editor()->resultPane()->closedFoldRows().empty());
    // The user goes on meanwhile: a take, its undo, its redo.
    find<QToolButton>("tavlon.merge.takeRight")->click();
    EXPECT_EQ(model->unresolvedCount(), 0);
    EXPECT_EQ(find<QLabel>("tavlon.merge.status")->text(), QStringLiteral("Merge Resolved — 1 change"));
    QUndoStack* undo = view->editor()->resultPane()->textView()->undoStack();
    undo->undo();
    EXPECT_EQ(model->unresolvedCount(), 1);
    EXPECT_EQ(document().count("<<<<<<< LOCAL\n"), 1);
    undo->redo();

    release.release(8);
    ASSERT_TRUE(settled());
    // Shown: both folds closed (20 − 3 and 19 − 3 lines), the bar says so, the take stands.
    EXPECT_TRUE(model->collapseUnchanged());
    EXPECT_TRUE(static_cast<FooterToggle*>(collapse)->isActive());
    EXPECT_EQ(model->hiddenLineCount(), 17 + 16);
    EXPECT_TRUE(hiddenLines->isVisibleTo(view));
    EXPECT_EQ(hiddenLines->toolTip(), QStringLiteral("Show all 33 hidden lines in this merge"));
    std::int64_t hidden = 0;
    const QStringList rows = view->editor()->resultPane()->textView()->text().split(u'\n');
    for (const MergeResultPaneView::ClosedFold& fold : view->editor()->resultPane()->closedFoldRows()) {
        hidden += fold.rows.upperBound - fold.rows.lowerBound;
        for (std::int64_t row = fold.rows.lowerBound; row < fold.rows.upperBound; ++row)
            EXPECT_TRUE(rows.value(row).startsWith(QStringLiteral("same "))) << row;
    }
    EXPECT_EQ(hidden, 33);
    EXPECT_EQ(model->unresolvedCount(), 0);
    EXPECT_TRUE(rows.contains(QStringLiteral("remote 20")));

    // Undone once the folds are shown, the take leaves them as they are; the button opens them all.
    undo->undo();
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->unresolvedCount(), 1);
    EXPECT_EQ(model->hiddenLineCount(), 33);
    hiddenLines->click();
    if (model->awaitsSideDocuments())
        release.release(8);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->hiddenLineCount(), 0);
    EXPECT_FALSE(hiddenLines->isVisibleTo(view));
    EXPECT_TRUE(static_cast<FooterToggle*>(collapse)->isActive());
    release.release(8);
    model->close();
}

// The alerts name the output file as it is named on disk: a name that reads like markup is shown
// as written, never drawn as formatting (or as a link).
TEST(MergeWindowAlertTexts, AFileNameThatLooksLikeMarkupIsShownAsWritten)
{
    const QString name = QStringLiteral("<b>notes</b> <a href=\"file:///etc\">x</a>.txt");
    for (const Alert& alert : { MergeSaveQuestions::overwriteAlert(name, 2), MergeSaveQuestions::overwriteAlert(name, 0),
             MergeSaveQuestions::gitRestoreAlert(name) }) {
        SCOPED_TRACE(alert.messageText.toStdString());
        ASSERT_TRUE(alert.messageText.contains(name) || alert.informativeText.startsWith(name));
        QWidget window;
        window.show();
        std::optional<int> answer;
        AlertPresenter::standard().open(alert, &window, [&](int button) { answer = button; });
        auto* box = window.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        int shown = 0;
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text() != alert.messageText && label->text() != alert.informativeText)
                continue;
            ++shown;
            const bool plain = label->textFormat() == Qt::PlainText
                || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
            EXPECT_TRUE(plain) << label->text().toStdString();
        }
        EXPECT_EQ(shown, 2);
        box->reject();
        EXPECT_EQ(answer, alert.cancelButton);
    }
}

// The window's title names the files as they are named: its tooltip shows a name that reads like
// markup as written, as the title itself does.
TEST_F(MergeWindowStatus, TheTitleShowsAFileNameThatLooksLikeMarkupAsWritten)
{
    GeneratedMerge merge;
    merge.base = "a\n";
    merge.local = "b\n";
    merge.remote = "c\n";
    open(merge);
    ASSERT_FALSE(HasFatalFailure());
    const QString title = QStringLiteral("<b>notes</b> <a href=\"file:///etc\">x</a>.txt");
    QWidget window;
    auto* titled = new MergeView(model, settings, title, &window);
    auto* label = titled->findChild<QLabel*>(QStringLiteral("tavlon.merge.title"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(shownToolTip(label->toolTip()), title);
}

// Take Both on every conflict, one after the other from the bar as the button advances, saves what
// git's union merge writes; Take Left and Take Right, what git writes favouring that side.
TEST_F(MergeWindowStatus, TakingEachConflictFromTheBarWritesWhatGitsFavouringMergesWrite)
{
    const std::uint32_t start = 1711; // the generator's start: a failing merge replays from it
    std::mt19937 random(start);
    struct Take {
        const char* button;
        const char* gitOption;
    };
    const Take takes[] = { { "tavlon.merge.takeBoth", "--union" }, { "tavlon.merge.takeLeft", "--ours" },
        { "tavlon.merge.takeRight", "--theirs" } };
    for (int round = 0; round < 24; ++round) {
        GeneratedMerge merge = generatedMerge(random);
        const Take& take = takes[round % 3];
        // Every other merge with CR LF line breaks, and now and then its local file without the last one.
        if (round % 2 == 1)
            for (QByteArray* text : { &merge.base, &merge.local, &merge.remote })
                text->replace("\n", "\r\n");
        if (round % 5 == 4)
            merge.local.chop(round % 2 == 1 ? 2 : 1);
        SCOPED_TRACE("generator's start " + std::to_string(start) + ", round " + std::to_string(round) + ", "
            + take.button + "\nbase:\n" + merge.base.toStdString() + "local:\n" + merge.local.toStdString()
            + "remote:\n" + merge.remote.toStdString());
        open(merge);
        ASSERT_FALSE(HasFatalFailure());
        // From the first conflict on, each click takes the current one and moves to the next.
        model->nextUnresolvedConflict();
        for (std::int64_t left = model->unresolvedCount(); left > 0; --left) {
            find<QToolButton>(take.button)->click();
            ASSERT_EQ(model->unresolvedCount(), left - 1);
            EXPECT_EQ(document().count("<<<<<<< LOCAL"), left - 1);
        }
        if (model->decisionCount() >= 1) {
            EXPECT_EQ(find<QLabel>("tavlon.merge.status")->text().left(17), QStringLiteral("Merge Resolved — "));
        }
        ASSERT_TRUE(model->save());
        ASSERT_TRUE(settled());
        EXPECT_EQ(read(output).toStdString(), gitMerge({ QString::fromLatin1(take.gitOption) }).first.toStdString());
    }
}

// Lines selected in a side pane go into the change they were selected in, the one the panes show
// as current, even when the merge has just moved on to another change and the panes have not
// followed yet (a key pressed right after a take that advanced).
TEST_F(MergeWindowStatus, SelectedLinesGoIntoTheChangeTheyWereSelectedIn)
{
    GeneratedMerge merge;
    merge.base = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n";
    merge.local = "a\nL1\nL2\nc\nd\ne\nf\nM1\nM2\nh\ni\nj\n";
    merge.remote = "a\nR1\nc\nd\ne\nf\nS1\nh\ni\nj\n";
    open(merge);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(model->unresolvedCount(), 2);
    const std::vector<std::int64_t> order = model->decisionOrder();
    ASSERT_EQ(order.size(), 2u);
    model->setCurrentDecision(order.front());
    ASSERT_TRUE(settled());
    DiffTextView* local = view->editor()->localPane()->textView();
    const qsizetype from = local->text().indexOf(QStringLiteral("L1"));
    ASSERT_GE(from, 0);
    local->setSelection(from, from + 5); // "L1\nL2"
    ASSERT_EQ(view->editor()->selectedSideLines(false).size(), 2u);

    // The merge moves on; the menu's "Use Selected Lines from Left" comes before the panes follow.
    model->setCurrentDecision(order.back());
    model->composeSelectedLines(false, false);
    ASSERT_TRUE(settled());
    const QByteArray bytes = document();
    EXPECT_EQ(bytes.count("<<<<<<< LOCAL\n"), 1) << bytes.toStdString();
    // The first change holds the two lines selected in it; the second is still open, with its own.
    EXPECT_TRUE(bytes.startsWith("a\nL1\nL2\nc\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("<<<<<<< LOCAL\nM1\nM2\n=======\nS1\n>>>>>>> REMOTE\n")) << bytes.toStdString();
}

} // namespace
} // namespace tavlon
