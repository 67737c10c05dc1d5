// The merge result controller: resolutions and typing in one undo history, counts, layouts and
// the merged file, with and without a result view.

#include "Merge/MergeResultController.h"
#include "Panes/DiffTextView.h"

#include "DiffEngine/tests/LineDiffTestSupport.h"

#include <gtest/gtest.h>

#include <QtGui/QUndoStack>

#include <algorithm>
#include <functional>
#include <random>

namespace tavlon {
namespace {

using testing::textOf;

// Both sides change b (a conflict), remote alone changes d (merged by itself), both append a line
// (a conflict without base lines).
struct Fixture {
    TextFile base = textOf("a\nb\nc\nd\ne\n");
    TextFile local = textOf("a\nB1\nc\nd\ne\nL\n");
    TextFile remote = textOf("a\nB2\nc\nD\ne\nR\n");

    MergeResultController::Inputs inputs() const
    {
        const MergeDocument document = MergeDocument::merge(
            base, local, remote, DiffEngine::Algorithm::histogram, {}, { "LOCAL", "BASE", "REMOTE" }).value();
        MergeResultController::Inputs inputs;
        inputs.segments = MergeSegmentModel::models(document);
        inputs.base = base;
        inputs.local = local;
        inputs.remote = remote;
        return inputs;
    }
    std::unique_ptr<MergeResultController> make() const { return std::make_unique<MergeResultController>(inputs()); }
};

// A triple of `lines` lines: every other line a conflict, one-sided changes between, a line left
// alone at times.
Fixture denseFixture(int lines)
{
    std::string base;
    std::string local;
    std::string remote;
    for (int line = 0; line < lines; ++line) {
        const std::string same = "line " + std::to_string(line) + "\n";
        base += same;
        local += line % 3 == 2 ? same : "local " + std::to_string(line) + "\n";
        remote += line % 2 == 0 ? "remote " + std::to_string(line) + "\n" : same;
    }
    return { textOf(base), textOf(local), textOf(remote) };
}

// A triple of the three texts.
Fixture texts(const char* base, const char* local, const char* remote)
{
    return { textOf(base), textOf(local), textOf(remote) };
}

// Merges of many shapes, each named.
std::vector<std::pair<std::string, Fixture>> shapedFixtures()
{
    return {
        { "dense conflicts", denseFixture(60) },
        { "adjacent conflicts", texts("a\nb\nc\nd\n", "A1\nB1\nc\nD1\n", "A2\nB2\nc\nD2\n") },
        { "conflicts at the first and last line", texts("a\nb\nc\n", "A1\nb\nC1\n", "A2\nb\nC2\n") },
        { "last line without a line feed", texts("a\nb\nc", "A1\nb\nC1", "A2\nb\nC2") },
        { "a side deletes a whole region", texts("a\nb\nc\nd\ne\n", "a\ne\n", "a\nB\nc\nD\ne\n") },
        { "local side empty", texts("a\nb\n", "", "a\nB\n") },
        { "both sides empty", texts("a\nb\n", "", "") },
        { "base empty, both sides add", texts("", "L1\nL2\n", "R1\n") },
        { "all empty", texts("", "", "") },
        { "CR LF", texts("a\r\nb\r\nc\r\nd\r\n", "A1\r\nb\r\nC1\r\nd\r\n", "A2\r\nb\r\nC2\r\nd\r\nR\r\n") },
        { "a side deletes the last lines", texts("a\nb\nc\nd\n", "a\nb\nc\nd\n", "a\nB\nc\n") },
        { "both sides delete the last line alike", texts("a\nb\nc\n", "a\nb\n", "A\nb\n") },
        { "a deletion at the end against a change", texts("a\nb\nc\n", "a\nb\n", "a\nb\nC\n") },
    };
}

std::string output(const MergeResultController& controller)
{
    return controller.outputData().value_or("<failed>");
}

struct Counted {
    int model = 0;
    int counts = 0;
    std::vector<char> order;
    void install(MergeResultController& controller)
    {
        controller.onModelChange = [this] {
            ++model;
            order.push_back('m');
        };
        controller.onCountsChanged = [this] {
            ++counts;
            order.push_back('c');
        };
    }
};

class MergeResultControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = fixture.make();
        view = std::make_unique<DiffTextView>();
        view->setEditable(true);
        view->resize(400, 300);
        controller->attachView(view.get());
    }
    void TearDown() override { controller->detachView(); }

    std::int64_t conflict() const { return controller->conflictIDs().front(); }
    std::int64_t secondConflict() const { return controller->conflictIDs().back(); }

    Fixture fixture;
    std::unique_ptr<MergeResultController> controller;
    std::unique_ptr<DiffTextView> view;
};

TEST_F(MergeResultControllerTest, StartsFromTheRenderedMerge)
{
    EXPECT_EQ(controller->conflictIDs().size(), 2u);
    EXPECT_EQ(controller->decisionIDs().size(), 3u);
    EXPECT_EQ(controller->unresolvedCount(), 2);
    EXPECT_EQ(view->text(), QStringLiteral("a\nb\nc\nD\ne\n\n"));
    EXPECT_EQ(controller->rowCount(), 6);
    EXPECT_EQ(controller->baseText(conflict()), QStringLiteral("b"));
    EXPECT_EQ(controller->baseText(secondConflict()), QString());
    EXPECT_FALSE(controller->baseText(99).has_value());
    const auto auto_ = controller->autoInfo(controller->decisionIDs()[1]);
    EXPECT_TRUE(auto_.first);
    EXPECT_EQ(auto_.second, Resolution::takeRemote());
    EXPECT_EQ(controller->unresolvedConflictRows(), (std::vector<RowRange> { { 1, 2 }, { 5, 6 } }));
    EXPECT_EQ(output(*controller),
        "a\n<<<<<<< LOCAL\nB1\n=======\nB2\n>>>>>>> REMOTE\nc\nD\ne\n<<<<<<< LOCAL\nL\n=======\nR\n>>>>>>> REMOTE\n");
}

TEST_F(MergeResultControllerTest, ResolutionIsOneUndoStep)
{
    Counted hooks;
    hooks.install(*controller);
    controller->resolve(conflict(), Resolution::takeLocal());
    EXPECT_EQ(controller->unresolvedCount(), 1);
    EXPECT_EQ(view->text(), QStringLiteral("a\nB1\nc\nD\ne\n\n"));
    EXPECT_EQ(hooks.order, (std::vector<char> { 'm', 'c' }));
    ASSERT_EQ(view->undoStack()->count(), 1);
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Resolve Conflict"));

    view->undoStack()->undo();
    EXPECT_EQ(view->text(), QStringLiteral("a\nb\nc\nD\ne\n\n"));
    EXPECT_EQ(controller->currentResolution(conflict()), Resolution::unresolved());
    EXPECT_EQ(controller->unresolvedCount(), 2);
    view->undoStack()->redo();
    EXPECT_EQ(view->text(), QStringLiteral("a\nB1\nc\nD\ne\n\n"));
    EXPECT_EQ(controller->currentResolution(conflict()), Resolution::takeLocal());
}

TEST_F(MergeResultControllerTest, GroupCommandsAreOneStepAndLeaveDoneConflictsAlone)
{
    controller->resolve(conflict(), Resolution::takeBase());
    Counted hooks;
    hooks.install(*controller);
    controller->resolveAllUnresolved(Resolution::takeRemote());
    EXPECT_EQ(hooks.model, 1);
    EXPECT_EQ(controller->currentResolution(conflict()), Resolution::takeBase());
    EXPECT_EQ(controller->currentResolution(secondConflict()), Resolution::takeRemote());
    EXPECT_EQ(controller->unresolvedCount(), 0);
    view->undoStack()->undo();
    EXPECT_EQ(controller->currentResolution(secondConflict()), Resolution::unresolved());
    EXPECT_EQ(controller->currentResolution(conflict()), Resolution::takeBase());

    // revertAll: nothing to do on an untouched merge; else one step, hand edits included.
    view->undoStack()->setIndex(0);
    controller->revertAll();
    EXPECT_EQ(view->undoStack()->index(), 0);
    controller->resolve(conflict(), Resolution::takeLocal());
    view->setSelection(0, 0);
    view->insertText(QStringLiteral("x"));
    EXPECT_EQ(view->text(), QStringLiteral("xa\nB1\nc\nD\ne\n\n"));
    const int before = view->undoStack()->index();
    controller->revertAll();
    EXPECT_EQ(view->undoStack()->index(), before + 1);
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Revert Merge"));
    EXPECT_EQ(view->text(), QStringLiteral("a\nb\nc\nD\ne\n\n"));
    EXPECT_FALSE(controller->segments().front().edited);
    view->undoStack()->undo();
    EXPECT_EQ(view->text(), QStringLiteral("xa\nB1\nc\nD\ne\n\n"));
    EXPECT_TRUE(controller->segments().front().edited);
}

TEST_F(MergeResultControllerTest, SingleDecisionCommands)
{
    const std::int64_t autoMerged = controller->decisionIDs()[1];
    controller->restoreAutoMerge(conflict()); // a conflict has no automatic resolution
    EXPECT_EQ(view->undoStack()->count(), 0);
    controller->resolve(autoMerged, Resolution::takeLocal());
    controller->restoreAutoMerge(autoMerged);
    EXPECT_EQ(controller->currentResolution(autoMerged), Resolution::takeRemote());
    controller->resolve(conflict(), Resolution::takeLocal());
    controller->clearRegion(conflict());
    EXPECT_EQ(controller->currentResolution(conflict()), Resolution::unresolved());

    const int steps = view->undoStack()->count();
    controller->addLines({}, conflict(), true);
    EXPECT_EQ(view->undoStack()->count(), steps);
    controller->addLines({ { ComposedLine::Source::remote, 1 } }, conflict(), true);
    controller->addLines({ { ComposedLine::Source::local, 1 } }, conflict(), true);
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Add Merged Lines"));
    EXPECT_EQ(controller->currentResolution(conflict()),
        Resolution::composed({ { ComposedLine::Source::remote, 1 }, { ComposedLine::Source::local, 1 } }));
    EXPECT_EQ(view->text(), QStringLiteral("a\nB2\nB1\nc\nD\ne\n\n"));
    controller->addLines({ { ComposedLine::Source::base, 1 } }, conflict(), false);
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Merge Selected Lines"));
    EXPECT_EQ(view->text(), QStringLiteral("a\nb\nc\nD\ne\n\n"));
}

TEST_F(MergeResultControllerTest, TypingResolvesAConflictAndUndoPutsEverythingBack)
{
    // Type into the first conflict's row.
    view->setSelection(3, 3);
    view->insertText(QStringLiteral("!"));
    EXPECT_TRUE(controller->segments()[1].edited);
    EXPECT_EQ(controller->currentResolution(conflict()), Resolution::custom(""));
    EXPECT_EQ(controller->unresolvedCount(), 1);
    EXPECT_EQ(controller->regionLayouts()[1].role, MergeDecisionRole::conflictResolved);
    EXPECT_EQ(output(*controller), "a\nb!\nc\nD\ne\n<<<<<<< LOCAL\nL\n=======\nR\n>>>>>>> REMOTE\n");

    view->undoStack()->undo();
    EXPECT_EQ(view->text(), QStringLiteral("a\nb\nc\nD\ne\n\n"));
    EXPECT_FALSE(controller->segments()[1].edited);
    EXPECT_EQ(controller->currentResolution(conflict()), Resolution::unresolved());
    EXPECT_EQ(controller->unresolvedCount(), 2);
    view->undoStack()->redo();
    EXPECT_TRUE(controller->segments()[1].edited);
    EXPECT_EQ(controller->unresolvedCount(), 1);
}

TEST_F(MergeResultControllerTest, UndoingADeletionAcrossSegmentsRestoresTheSpans)
{
    const SegmentSpans before = controller->spans();
    // Delete "b\nc" across the conflict and the unchanged segment after it.
    view->setSelection(2, 5);
    view->cut();
    EXPECT_NE(controller->spans(), before);
    view->undoStack()->undo();
    EXPECT_EQ(controller->spans(), before);
    for (const auto& segment : controller->segments())
        EXPECT_FALSE(segment.edited);
    EXPECT_EQ(output(*controller),
        "a\n<<<<<<< LOCAL\nB1\n=======\nB2\n>>>>>>> REMOTE\nc\nD\ne\n<<<<<<< LOCAL\nL\n=======\nR\n>>>>>>> REMOTE\n");
}

// Undoing the deletion of the line feed between two segments already typed into changes no
// segment's state: the layouts, read when the undo's text change reached the model (as the
// result pane reads them), follow the spans the undo puts back.
TEST_F(MergeResultControllerTest, UndoingAJoinOfTwoTypedSegmentsLaysThemOutWhereTheyWere)
{
    controller->onModelChange = [this] { controller->regionLayouts(); };
    view->setSelection(3, 3);
    view->insertText(QStringLiteral("!")); // "b!" in the first conflict
    view->setSelection(6, 6);
    view->insertText(QStringLiteral("?")); // "c?" in the unchanged segment after it
    ASSERT_EQ(view->text(), QStringLiteral("a\nb!\nc?\nD\ne\n\n"));
    ASSERT_TRUE(controller->segments()[1].edited && controller->segments()[2].edited);
    const std::vector<MergeRegionLayout> typed = controller->regionLayouts();
    view->setSelection(4, 5);
    view->deleteSelection(); // "b!c?": the two segments' rows joined
    EXPECT_EQ(controller->regionLayouts(), controller->regionLayoutsFromScratch());
    view->undoStack()->undo();
    EXPECT_EQ(view->text(), QStringLiteral("a\nb!\nc?\nD\ne\n\n"));
    EXPECT_EQ(controller->regionLayouts(), typed);
    EXPECT_EQ(controller->regionLayouts(), controller->regionLayoutsFromScratch());
    EXPECT_EQ(controller->rows(conflict()), (RowRange { 1, 2 }));
    controller->onModelChange = nullptr;
}

TEST_F(MergeResultControllerTest, TypingBackThePlaceholderReopensTheConflict)
{
    view->setSelection(3, 3);
    view->insertText(QStringLiteral("x"));
    EXPECT_EQ(controller->unresolvedCount(), 1);
    // Backspace: the conflict shows its base lines again and counts as open.
    view->setSelection(4, 3);
    view->cut();
    EXPECT_EQ(view->text(), QStringLiteral("a\nb\nc\nD\ne\n\n"));
    EXPECT_EQ(controller->unresolvedCount(), 2);
    EXPECT_EQ(controller->currentResolution(conflict()), Resolution::unresolved());
    EXPECT_NE(output(*controller).find("<<<<<<< LOCAL\nB1"), std::string::npos);

    // As long as the placeholder but another text: resolved by hand; its own text again: open.
    view->setSelection(2, 3);
    view->insertText(QStringLiteral("z"));
    EXPECT_EQ(view->text(), QStringLiteral("a\nz\nc\nD\ne\n\n"));
    EXPECT_EQ(controller->unresolvedCount(), 1);
    view->setSelection(2, 3);
    view->insertText(QStringLiteral("b"));
    EXPECT_EQ(controller->unresolvedCount(), 2);
}

// Thousands of segments (the undo states keep theirs in chunks of thousands): typed keys and
// resolutions in segments far apart, each one undo step. Undoing them one by one puts back the
// text, every segment's resolution and edited mark, the open conflicts' count and the layouts as
// they were before each step; redoing them puts back what was after it.
TEST(MergeResultController, UndoAndRedoPutBackEverySegmentsStateInAMergeOfThousandsOfSegments)
{
    const std::unique_ptr<MergeResultController> made = denseFixture(12000).make();
    MergeResultController& controller = *made;
    ASSERT_GT(controller.segments().size(), 4096u) << "segments in two chunks of undo states at least";
    DiffTextView view;
    view.setEditable(true);
    view.resize(400, 300);
    controller.attachView(&view);
    QUndoStack& undo = *view.undoStack();

    struct State {
        QString text;
        std::vector<std::pair<Resolution, bool>> segments;
        std::int64_t unresolved = 0;
        bool operator==(const State&) const = default;
    };
    const auto state = [&] {
        State now { view.text(), {}, controller.unresolvedCount() };
        for (const MergeSegmentModel& segment : controller.segments())
            now.segments.emplace_back(segment.resolution, segment.edited);
        return now;
    };
    const auto expectConsistent = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const auto open = std::ranges::count_if(controller.segments(), [](const MergeSegmentModel& segment) {
            return !segment.isResolved();
        });
        EXPECT_EQ(controller.unresolvedCount(), open);
        const std::vector<MergeRegionLayout> whole = controller.regionLayoutsFromScratch();
        ASSERT_EQ(controller.regionLayouts(), whole);
        EXPECT_EQ(controller.decisionLayouts(), decisionLayoutsOf(controller.segments(), whole));
    };
    // The conflicts in the first, a middle and the last chunk of segments.
    const std::vector<std::int64_t> conflicts = controller.conflictIDs();
    const auto conflictAt = [&](double fraction) { return conflicts[std::size_t(fraction * double(conflicts.size() - 1))]; };
    const auto typeInto = [&](std::int64_t decision, const QString& keys) {
        const TextRange range = controller.spans().range(*controller.segmentIndex(decision));
        view.setSelection(range.location + 1, range.location + 1);
        view.insertText(keys);
    };
    const std::vector<std::pair<std::string, std::function<void()>>> steps {
        { "typed into the first conflict", [&] { typeInto(conflictAt(0), QStringLiteral("!")); } },
        { "middle conflict taken from local", [&] { controller.resolve(conflictAt(0.5), Resolution::takeLocal()); } },
        { "typed into the last conflict", [&] { typeInto(conflictAt(1), QStringLiteral("?\n")); } },
        { "first conflict taken from remote", [&] { controller.resolve(conflictAt(0), Resolution::takeRemote()); } },
        { "typed into the middle conflict", [&] { typeInto(conflictAt(0.5), QStringLiteral("x")); } },
        { "every open conflict taken from local", [&] { controller.resolveAllUnresolved(Resolution::takeLocal()); } },
        { "typed into a conflict of the second chunk", [&] { typeInto(conflictAt(0.3), QStringLiteral("y")); } },
        { "reverted whole", [&] { controller.revertAll(); } },
    };
    std::vector<State> states { state() };
    expectConsistent("opened");
    for (const auto& [what, step] : steps) {
        const int before = undo.count();
        step();
        ASSERT_EQ(undo.count(), before + 1) << what << " is one undo step";
        states.push_back(state());
        ASSERT_NE(states.back(), states[states.size() - 2]) << what << " changed something";
        expectConsistent(what);
    }
    for (std::size_t step = steps.size(); step > 0; --step) {
        undo.undo();
        EXPECT_TRUE(state() == states[step - 1]) << "undo of " << steps[step - 1].first;
        expectConsistent("undo of " + steps[step - 1].first);
    }
    for (std::size_t step = 0; step < steps.size(); ++step) {
        undo.redo();
        EXPECT_TRUE(state() == states[step + 1]) << "redo of " << steps[step].first;
        expectConsistent("redo of " + steps[step].first);
    }
    controller.detachView();
}

TEST(MergeResultController, WorksWithoutAView)
{
    const Fixture fixture;
    auto controller = fixture.make();
    Counted hooks;
    hooks.install(*controller);
    controller->resolve(controller->conflictIDs().back(), Resolution::takeLocal());
    EXPECT_EQ(controller->text(), QStringLiteral("a\nb\nc\nD\ne\nL\n"));
    EXPECT_EQ(hooks.order, (std::vector<char> { 'm', 'c' }));
    EXPECT_EQ(controller->unresolvedCount(), 1);
    // An empty replacement never marks its own segment edited.
    controller->resolve(controller->conflictIDs().front(), Resolution::custom(""));
    EXPECT_FALSE(controller->segments()[1].edited);
    EXPECT_EQ(controller->spans().range(1).length, 0);
    EXPECT_EQ(controller->rows(controller->conflictIDs().front()), (RowRange { 1, 1 }));
    controller->resolve(controller->conflictIDs().front(), Resolution::takeRemote());
    EXPECT_EQ(controller->text(), QStringLiteral("a\nB2\nc\nD\ne\nL\n"));
    EXPECT_FALSE(controller->segments()[1].edited);

    // The view takes the text over and gives it back.
    DiffTextView view;
    controller->attachView(&view);
    EXPECT_EQ(view.text(), controller->text());
    controller->detachView();
    EXPECT_EQ(controller->text(), QStringLiteral("a\nB2\nc\nD\ne\nL\n"));
}

// The layouts kept through resolutions (the segments' first rows swept once, the decisions' layouts
// made once per layout) against a whole computation: row by row from scratch, before and after a
// view takes the text, and after every decision is taken from one side and back.
TEST(MergeResultController, KeptLayoutsAreTheWholeComputation)
{
    for (const auto& [name, fixture] : shapedFixtures()) {
        SCOPED_TRACE(name);
        const std::unique_ptr<MergeResultController> made = fixture.make();
        MergeResultController& controller = *made;

        const auto expectWhole = [&](const std::string& when) {
            SCOPED_TRACE(when);
            const std::vector<MergeRegionLayout> whole = controller.regionLayoutsFromScratch();
            ASSERT_EQ(controller.regionLayouts(), whole);
            std::vector<MergeResultController::DecisionLayout> decisions;
            for (std::size_t i = 0; i < whole.size(); ++i) {
                const MergeRegionLayout& region = whole[i];
                if (!region.decisionID)
                    continue;
                const MergeSegmentModel& segment = controller.segments()[i];
                decisions.push_back({ *region.decisionID, region.rows, segment.localRange, segment.remoteRange, region.role,
                    region.resolved, region.kind.isConflict(), region.contributesLocal, region.contributesRemote });
            }
            EXPECT_EQ(controller.decisionLayouts(), decisions);
        };
        expectWhole("made");
        DiffTextView view;
        view.setEditable(true);
        controller.attachView(&view);
        expectWhole("shown");
        const std::vector<std::int64_t> ids = controller.decisionIDs();
        for (const std::int64_t id : ids) {
            controller.resolve(id, Resolution::takeLocal());
            expectWhole("taken from local: decision " + std::to_string(id));
        }
        for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
            controller.resolve(*id, Resolution::takeRemote());
            expectWhole("taken from remote: decision " + std::to_string(*id));
        }
        controller.detachView();
        expectWhole("given back");

        // Made with what a load prepares beside its rendering, a controller starts as one that
        // makes everything itself.
        MergeResultController::Inputs inputs = fixture.inputs();
        MergeResultBuild rendered = MergeResultRenderer::render(inputs.segments, controller.texts());
        inputs.prepared = prepareMergeResult(inputs.segments, rendered);
        inputs.rendered = std::move(rendered);
        const MergeResultController prepared(std::move(inputs));
        const std::unique_ptr<MergeResultController> itself = fixture.make();
        EXPECT_EQ(prepared.regionLayouts(), itself->regionLayouts());
        EXPECT_EQ(prepared.regionLayouts(), prepared.regionLayoutsFromScratch());
        EXPECT_EQ(prepared.decisionLayouts(), itself->decisionLayouts());
        EXPECT_EQ(prepared.document().text, itself->document().text);
        EXPECT_EQ(prepared.document().charStartOffsets, itself->document().charStartOffsets);
        EXPECT_EQ(prepared.rowCount(), itself->rowCount());
    }
}

// Each region starts on the row after the line feeds before its segment's text, also a region
// that holds no rows at the very end (lines a side removed from the end of the file): it starts
// past the last row and leaves the last line to the region before it. Made by the controller
// itself, as a load prepares it, shown in a view, and after every decision is taken from the
// side that keeps no lines there and back.
TEST(MergeResultController, RegionsStartAfterTheLineFeedsBeforeThem)
{
    const auto expectRows = [](const MergeResultController& controller, const std::string& when) {
        SCOPED_TRACE(when);
        const QString text = controller.text();
        const std::vector<MergeRegionLayout>& regions = controller.regionLayouts();
        ASSERT_EQ(regions.size(), controller.spans().ranges.size());
        for (std::size_t i = 0; i < regions.size(); ++i) {
            const auto start = std::int64_t(text.left(qsizetype(controller.spans().range(i).location)).count(u'\n'));
            const std::int64_t end = i + 1 < regions.size()
                ? std::int64_t(text.left(qsizetype(controller.spans().range(i + 1).location)).count(u'\n'))
                : controller.rowCount();
            EXPECT_EQ(regions[i].rows, (RowRange { start, std::max(start, end) })) << "segment " << i;
        }
        EXPECT_EQ(regions, controller.regionLayoutsFromScratch());
    };
    for (const auto& [name, fixture] : shapedFixtures()) {
        SCOPED_TRACE(name);
        const std::unique_ptr<MergeResultController> made = fixture.make();
        MergeResultController& controller = *made;
        expectRows(controller, "made");
        MergeResultController::Inputs inputs = fixture.inputs();
        MergeResultBuild rendered = MergeResultRenderer::render(inputs.segments, controller.texts());
        inputs.prepared = prepareMergeResult(inputs.segments, rendered);
        inputs.rendered = std::move(rendered);
        expectRows(MergeResultController(std::move(inputs)), "prepared by a load");
        DiffTextView view;
        view.setEditable(true);
        controller.attachView(&view);
        expectRows(controller, "shown");
        for (const std::int64_t id : controller.decisionIDs()) {
            const MergeSegmentModel& segment = controller.segments()[*controller.segmentIndex(id)];
            const bool localEmpty = segment.localRange.isEmpty();
            controller.resolve(id, localEmpty ? Resolution::takeLocal() : Resolution::takeRemote());
            expectRows(controller, "decision " + std::to_string(id) + " taken from its emptier side");
            controller.undoStack()->undo();
            expectRows(controller, "decision " + std::to_string(id) + " taken and undone");
        }
        controller.detachView();
        expectRows(controller, "given back");
    }
}

// Generated histories of typing, deleting (within a segment and across the edges of segments),
// resolving, taking all, reverting, undoing and redoing, in merges of several shapes. The layouts
// are read after every change of the model, as the result pane reads them (an undo's change of the
// text lays them out before the undo puts the spans back where they were). After every step the
// kept layouts, the decisions' layouts and the open conflicts' count are what making them from the
// segments and the text gives; undoing everything gives back the text, the states and the layouts
// the merge opened with.
TEST(MergeResultController, GeneratedHistoriesLeaveWhatAWholeComputationMakes)
{
    const std::uint32_t start = 7158; // the generator's start: a failing history replays
    std::mt19937 random(start);
    const std::vector<std::pair<std::string, Fixture>> shapes = shapedFixtures();
    const Resolution takes[] { Resolution::takeLocal(), Resolution::takeRemote(), Resolution::takeBoth(true),
        Resolution::takeBoth(false), Resolution::unresolved() };
    static const QString keys[] { QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("ab\ncd") };
    const auto pick = [&](std::int64_t count) {
        return std::int64_t(random() % std::uint32_t(std::max<std::int64_t>(count, 1)));
    };
    for (int round = 0; round < 30; ++round) {
        const auto& [shape, fixture] = shapes[std::size_t(round) % shapes.size()];
        const std::unique_ptr<MergeResultController> made = fixture.make();
        MergeResultController& controller = *made;
        DiffTextView view;
        view.setEditable(true);
        view.resize(400, 300);
        controller.attachView(&view);
        controller.onModelChange = [&] {
            controller.regionLayouts();
            controller.decisionLayouts();
        };
        QUndoStack& undo = *view.undoStack();
        const auto states = [&] {
            std::vector<std::pair<Resolution, bool>> now;
            for (const MergeSegmentModel& segment : controller.segments())
                now.emplace_back(segment.resolution, segment.edited);
            return now;
        };
        const QString openedText = view.text();
        const auto openedStates = states();
        const std::vector<MergeRegionLayout> openedLayouts = controller.regionLayouts();
        std::string history = "generator's start " + std::to_string(start) + ", round " + std::to_string(round) + ": " + shape;
        for (int step = 0; step < 150; ++step) {
            const std::vector<std::int64_t> ids = controller.decisionIDs();
            const std::int64_t length = view.text().size();
            // Half the edits at a segment's edge, where the spans choose which segment an edit is in.
            const auto& ranges = controller.spans().ranges;
            const std::int64_t edge = ranges.empty() ? 0 : ranges[std::size_t(pick(std::int64_t(ranges.size())))].location;
            const std::int64_t at
                = std::clamp<std::int64_t>(random() % 2 ? edge + pick(3) - 1 : pick(length + 1), 0, length);
            std::string what;
            switch (random() % 10) {
            case 0:
            case 1: {
                const QString& typed = keys[pick(std::int64_t(std::size(keys)))];
                view.setSelection(at, at);
                view.insertText(typed);
                what = "typed " + std::to_string(typed.size()) + " at " + std::to_string(at);
                break;
            }
            case 2: {
                const std::int64_t to = std::min(length, at + 1 + pick(6));
                view.setSelection(at, to);
                view.deleteSelection();
                what = "deleted " + std::to_string(at) + "-" + std::to_string(to);
                break;
            }
            case 3: {
                if (ids.empty())
                    continue;
                const std::size_t take = std::size_t(pick(std::int64_t(std::size(takes))));
                const std::int64_t id = ids[std::size_t(pick(std::int64_t(ids.size())))];
                controller.resolve(id, takes[take]);
                what = "resolution " + std::to_string(take) + " of " + std::to_string(id);
                break;
            }
            case 4:
                if (random() % 4 == 0) {
                    controller.revertAll();
                    what = "reverted";
                } else {
                    const bool left = random() % 2 == 0;
                    controller.resolveAllUnresolved(left ? Resolution::takeLocal() : Resolution::takeRemote());
                    what = left ? "all from local" : "all from remote";
                }
                break;
            case 5:
            case 6:
            case 7:
                undo.undo();
                what = "undo";
                break;
            default:
                undo.redo();
                what = "redo";
                break;
            }
            history += "\n" + std::to_string(step) + ": " + what;
            SCOPED_TRACE(history);
            const std::vector<MergeRegionLayout> whole = controller.regionLayoutsFromScratch();
            const std::vector<MergeRegionLayout>& kept = controller.regionLayouts();
            ASSERT_EQ(kept.size(), whole.size());
            for (std::size_t i = 0; i < whole.size(); ++i)
                ASSERT_TRUE(kept[i] == whole[i]) << "segment " << i << " kept rows " << kept[i].rows.lowerBound << "-"
                                                 << kept[i].rows.upperBound << ", read again "
                                                 << whole[i].rows.lowerBound << "-" << whole[i].rows.upperBound;
            ASSERT_EQ(controller.decisionLayouts(), decisionLayoutsOf(controller.segments(), whole));
            ASSERT_EQ(controller.unresolvedCount(),
                std::ranges::count_if(controller.segments(), [](const MergeSegmentModel& s) { return !s.isResolved(); }));
        }
        SCOPED_TRACE(history + "\nall undone");
        while (undo.canUndo())
            undo.undo();
        EXPECT_EQ(view.text(), openedText);
        EXPECT_TRUE(states() == openedStates);
        EXPECT_EQ(controller.regionLayouts(), openedLayouts);
        controller.onModelChange = nullptr;
        controller.detachView();
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
} // namespace tavlon
