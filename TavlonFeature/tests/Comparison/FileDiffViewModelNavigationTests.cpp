/*
 * Checks how a file comparison's model moves between its change blocks and how it sums up and
 * names the result. Most tests load a pair of small texts through the shared fixture, drive the
 * model, then read back its current block, scroll request and wrap notice. Loading is
 * asynchronous, so a test either waits for it before judging the result or acts during it on
 * purpose. The fixture also records which fields were announced as changed, which lets a test tell
 * a fresh announcement from a value left over.
 */
#include <gtest/gtest.h>

#include <expected>

#include "ComparisonModelFixture.h"
#include "Sessions/ScratchComparison.h"

using namespace tavlon;
using tavlon::testing::BaseDirectoryOverride;
using tavlon::testing::ComparisonModelTest;
using tavlon::testing::waitUntil;
using ScrollRequest = FileDiffViewModel::ScrollRequest;

namespace {

// Three separate changed lines.
const QByteArray threeChangesBefore = "a\nb\nc\nd\ne\nf\ng\nh\ni\n";
const QByteArray threeChangesAfter = "a\nB\nc\nd\nE\nf\ng\nH\ni\n";

using NavigationTest = ComparisonModelTest;

} // namespace

TEST_F(NavigationTest, NextAndPreviousWrapAroundWithANoticeOnlyWhenAsked)
{
    struct Case {
        const char* name;
        std::int64_t current;
        bool next;
        bool wrap;
        bool selects;
        // The block index after the move; it equals `current` when the move is refused.
        std::int64_t expected;
        std::optional<QString> notice;
    };
    const Case cases[] = {
        { "next in the middle", 1, true, true, true, 2, std::nullopt },
        { "next at the end, wrapping", 2, true, true, true, 0, QStringLiteral("Wrapped to first change") },
        { "next at the end, not wrapping", 2, true, false, false, 2, std::nullopt },
        { "previous in the middle", 1, false, false, true, 0, std::nullopt },
        { "previous at the start, wrapping", 0, false, true, true, 2, QStringLiteral("Wrapped to last change") },
        { "previous at the start, not wrapping", 0, false, false, false, 0, std::nullopt },
    };
    auto model = loadedModel(threeChangesBefore, threeChangesAfter);
    ASSERT_EQ(model->changeBlockCount(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the model at the case's starting block whatever the previous case left. This
        // publishes a scroll request of its own, so the nonce is read only afterwards.
        model->selectBlock(c.current, false);
        // A wrap in the previous case may still have its hide timer running; firing later, it
        // would add a notice change to this case's count.
        model->cancelWrapNoticeTask();
        changes.clear();
        const std::int64_t nonce = model->scrollNonce();
        const bool selected = c.next ? model->selectNextChange(c.wrap) : model->selectPreviousChange(c.wrap);
        EXPECT_EQ(selected, c.selects);
        EXPECT_EQ(model->currentBlockIndex(), c.expected);
        // The change number counts from one, the block index from zero: block 2 is change 3.
        EXPECT_EQ(model->currentChangeNumber(), c.expected + 1);
        if (c.selects) {
            EXPECT_EQ(model->scrollRequest(), (ScrollRequest { c.expected, nonce + 1, true }));
        } else {
            // A refused move publishes no scroll request, so the panes are not asked to scroll.
            EXPECT_EQ(model->scrollNonce(), nonce);
        }
        // Counts announcements instead of testing for an empty notice, because cancelling the task
        // leaves an earlier notice's text in place.
        EXPECT_EQ(count(Field::navigationWrapNotice), c.notice ? 1 : 0);
        if (c.notice) {
            EXPECT_EQ(model->navigationWrapNotice(), c.notice);
        }
    }
}

TEST_F(NavigationTest, MovingWithoutACurrentBlockOrWithoutBlocks)
{
    auto model = loadedModel(threeChangesBefore, threeChangesAfter);
    // A re-compare clears the current block while the shown blocks stay.
    model->load();
    ASSERT_FALSE(model->currentBlockIndex());
    // With no current block, going back starts at the last block. That is not a wrap: it works
    // with wrapping off and gives no notice.
    EXPECT_TRUE(model->selectPreviousChange(false));
    EXPECT_EQ(model->currentBlockIndex(), 2);
    EXPECT_FALSE(model->navigationWrapNotice());
    ASSERT_TRUE(waitForLoad(*model));
    EXPECT_EQ(model->currentBlockIndex(), 2) << "a block chosen during the load stays current";

    model->load();
    // Going forward without a current block likewise starts at the first one, index 0.
    EXPECT_TRUE(model->selectNextChange(false));
    EXPECT_EQ(model->currentBlockIndex(), 0);
    ASSERT_TRUE(waitForLoad(*model));

    auto same = loadedModel("x\n", "x\n");
    EXPECT_FALSE(same->hasChanges());
    // Wrapping is allowed here, but there is no block to land on, so both directions return false.
    EXPECT_FALSE(same->selectNextChange(true));
    EXPECT_FALSE(same->selectPreviousChange(true));
    EXPECT_FALSE(same->currentChangeNumber());
    EXPECT_FALSE(same->navigationWrapNotice());
}

TEST_F(NavigationTest, TheWrapNoticeHidesAfterItsTimeCountedFromTheLastWrap)
{
    auto model = loadedModel(threeChangesBefore, threeChangesAfter);
    model->setWrapNoticeDuration(std::chrono::milliseconds(30));
    model->selectBlock(2, false);
    ASSERT_TRUE(model->selectNextChange(true));
    EXPECT_EQ(model->navigationWrapNotice(), QStringLiteral("Wrapped to first change"));
    EXPECT_TRUE(waitUntil([&] { return !model->navigationWrapNotice(); }, 1000));

    // A second wrap restarts the time: the first wrap's timer no longer hides the notice.
    model->selectBlock(2, false);
    ASSERT_TRUE(model->selectNextChange(true));
    // Set between the two wraps, so the first runs on 30 ms and the second on 10 s.
    model->setWrapNoticeDuration(std::chrono::seconds(10));
    model->selectBlock(0, false);
    ASSERT_TRUE(model->selectPreviousChange(true));
    // The condition never holds, so this waits out the full 120 ms: well past the first wrap's 30
    // ms, far short of the second's 10 s. A notice still shown proves the first timer was dropped.
    waitUntil([] { return false; }, 120);
    EXPECT_EQ(model->navigationWrapNotice(), QStringLiteral("Wrapped to last change"));

    // A cancelled task leaves the notice alone.
    model->setWrapNoticeDuration(std::chrono::milliseconds(20));
    // This text differs from the notice still showing, so the last check also proves that the new
    // one replaced it.
    model->showWrapNotice(QStringLiteral("Wrapped to first change"));
    model->cancelWrapNoticeTask();
    waitUntil([] { return false; }, 80);
    EXPECT_EQ(model->navigationWrapNotice(), QStringLiteral("Wrapped to first change"));
}

TEST_F(NavigationTest, RevealingTheLastChangeOfALoadingComparisonWaitsForTheLoad)
{
    auto model = makeModel(folder.write("a.txt", threeChangesBefore), folder.write("b.txt", threeChangesAfter));
    // The model is made but not loaded, so there are no blocks to choose from yet; the request is
    // kept as pending and the load uses it up.
    model->revealChange(FileDiffViewModel::ChangeEdge::last);
    EXPECT_EQ(model->pendingChangeReveal(), FileDiffViewModel::ChangeEdge::last);
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_FALSE(model->pendingChangeReveal());
    EXPECT_EQ(model->currentBlockIndex(), 2);
    EXPECT_TRUE(model->scrollRequest()->flash);

    // Once loaded, a reveal is carried out at once and nothing is left pending.
    model->revealChange(FileDiffViewModel::ChangeEdge::first);
    EXPECT_EQ(model->currentBlockIndex(), 0);
    EXPECT_FALSE(model->pendingChangeReveal());
}

TEST_F(NavigationTest, TheSummaryCountsBlocksByKind)
{
    struct Case {
        QByteArray left;
        QByteArray right;
        QString summary;
        std::int64_t addedLines;
        std::int64_t removedLines;
    };
    // In the first case X and Y are inserted and d becomes D: two additions and one change. A
    // changed line counts on both sides, so three lines are added (X, D, Y) and one is removed
    // (d). In the last case 2, 5 and 8 go, with kept lines between them, hence three deletions.
    const Case cases[] = {
        { "a\nb\nc\nd\ne\nf\ng\n", "a\nX\nb\nc\nD\ne\nf\nY\ng\n", QStringLiteral("2 Additions, 1 Change"), 3, 1 },
        { "a\nb\nc\n", "a\nc\n", QStringLiteral("1 Deletion"), 0, 1 },
        { "a\nb\n", "a\nb\n", QStringLiteral("No differences"), 0, 0 },
        { "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n3\n4\n6\n7\n9\n", QStringLiteral("3 Deletions"), 0, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary.toStdString());
        auto model = loadedModel(c.left, c.right);
        EXPECT_EQ(model->changeSummary(), c.summary);
        EXPECT_EQ(model->addedLineCount(), c.addedLines);
        EXPECT_EQ(model->removedLineCount(), c.removedLines);
        // The kinds must add up to the total, so no block is missed or counted twice.
        EXPECT_EQ(model->addedBlockCount() + model->changedBlockCount() + model->removedBlockCount(),
            model->changeBlockCount());
    }
}

TEST_F(NavigationTest, FilesDifferingInIgnoredWhitespaceAreIdentical)
{
    const QByteArray left = "a  \nb\t\n";
    const QByteArray right = "a\nb\n";

    auto exact = loadedModel(left, right);
    EXPECT_FALSE(exact->isIdentical());
    // The text depends on the whitespace option, not on the result: it is available even though
    // these files differ.
    EXPECT_EQ(exact->identicalText(), QStringLiteral("Files are identical"));

    // Changing the option starts a new comparison by itself, so the test only waits for it.
    exact->setWhitespace(DiffOptions::Whitespace::ignoreTrailing);
    ASSERT_TRUE(waitForLoad(*exact));
    EXPECT_TRUE(exact->isIdentical());
    EXPECT_EQ(exact->identicalText(), QStringLiteral("No differences — whitespace differences are ignored"));
    EXPECT_EQ(exact->changeSummary(), QStringLiteral("No differences"));

    // Not before the comparison is ready, nor when it could not be compared.
    auto unloaded = makeModel(folder.filePath("left.txt"), folder.filePath("right.txt"));
    EXPECT_FALSE(unloaded->isIdentical());
    auto missing = makeModel(folder.filePath("left.txt"), folder.filePath("none.txt"));
    // The load still finishes when a file is missing; it just doesn't end in a comparison that
    // counts as identical.
    ASSERT_TRUE(loadAndWait(*missing));
    EXPECT_FALSE(missing->isIdentical());
}

TEST_F(NavigationTest, TwoEmptyScratchSidesAreNotIdenticalButTwoEmptyFilesAre)
{
    const BaseDirectoryOverride base(folder.filePath("base"));
    const std::expected<ComparisonRequest, QString> scratch = ScratchComparison::make({}, {});
    ASSERT_TRUE(scratch) << scratch.error().toStdString();
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = *scratch;
    session.labels = ScratchComparison::labels();
    auto model = makeModel(session);
    ASSERT_TRUE(loadAndWait(*model));
    // Checked first, so that the next result can't be put down to a load that failed or hasn't
    // finished.
    EXPECT_EQ(model->state(), ComparisonState::ready());
    EXPECT_FALSE(model->isIdentical());
    EXPECT_FALSE(model->emptySide());

    // The same empty contents, but as ordinary files: here being equal does count as identical.
    auto named = loadedModel({}, {});
    EXPECT_TRUE(named->isIdentical());
}
