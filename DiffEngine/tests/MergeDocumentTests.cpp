// The merge document's values, its decisions and counts, and the edits of single regions.
#include <gtest/gtest.h>

#include "MergeDocument.h"
#include "MergeTestSupport.h"

using namespace tavlon;
using tavlon::testing::lfText;

namespace {

constexpr LineRange range(std::int64_t lo, std::int64_t hi)
{
    return { lo, hi };
}

// Base a..e; local changes b and inserts N before e; remote changes b differently and d.
// Gives: = a | C(0) b | = c | R(1) d | L(2) insertion before e | = e.
MergeDocument sampleDocument()
{
    // The texts go in as base, local, remote, while the names go in as local, base, remote. Later
    // tests rely on the ids this gives: 0 for the conflict on b, 1 for the remote change of d, 2
    // for the local insertion of N.
    return MergeDocument::merge(lfText({ "a", "b", "c", "d", "e" }), lfText({ "a", "B1", "c", "d", "N", "e" }),
        lfText({ "a", "B2", "c", "D", "e" }), DiffEngine::Algorithm::histogram, {}, { "LOCAL", "BASE", "REMOTE" }).value();
}

} // namespace

TEST(MergeDocumentModel, AutoMergedRegionFillsMissingResolutionsFromItsSide)
{
    // With neither resolution given, the automatic one follows the side and the current one
    // follows the automatic one.
    const AutoMergedRegion remote(0, range(1, 2), range(1, 2), range(1, 3), MergeSide::remote, false);
    EXPECT_EQ(remote.autoResolution, Resolution::takeRemote());
    EXPECT_EQ(remote.resolution, Resolution::takeRemote());

    // Only the current resolution is given here, as if a user had picked base; the automatic one
    // still comes from the side.
    const AutoMergedRegion local(
        1, range(1, 2), range(1, 2), range(1, 3), MergeSide::local, false, Resolution::takeBase());
    EXPECT_EQ(local.autoResolution, Resolution::takeLocal());
    EXPECT_EQ(local.resolution, Resolution::takeBase());

    // An explicit automatic resolution wins over the side, and the missing current one copies it
    // rather than the local side.
    const AutoMergedRegion both(
        2, range(0, 0), range(0, 1), range(0, 1), MergeSide::local, true, std::nullopt, Resolution::takeBoth(false));
    EXPECT_EQ(both.autoResolution, Resolution::takeBoth(false));
    EXPECT_EQ(both.resolution, Resolution::takeBoth(false));
}

TEST(MergeDocumentModel, ResolutionsAreEqualOnlyWithTheSameCaseAndPayload)
{
    using Source = ComposedLine::Source;
    EXPECT_NE(Resolution::takeBoth(true), Resolution::takeBoth(false));
    EXPECT_EQ(Resolution::takeBoth(false), Resolution::takeBoth(false));
    // The same two lines in another order are a different resolution.
    EXPECT_NE(Resolution::composed({ { Source::local, 0 }, { Source::remote, 1 } }),
        Resolution::composed({ { Source::remote, 1 }, { Source::local, 0 } }));
    EXPECT_EQ(Resolution::composed({ { Source::base, 2 } }), Resolution::composed({ { Source::base, 2 } }));
    EXPECT_NE(Resolution::composed({ { Source::base, 2 } }), Resolution::composed({ { Source::local, 2 } }));
    EXPECT_NE(Resolution::custom("x"), Resolution::custom("x\n"));
    // Strings compare as strings: a precomposed é equals e with a combining acute accent.
    EXPECT_EQ(Resolution::custom("caf\xC3\xA9"), Resolution::custom("cafe\xCC\x81"));
    EXPECT_NE(Resolution::custom("caf\xC3\xA9"), Resolution::custom("cafe"));
    EXPECT_NE(Resolution::unresolved(), Resolution::takeLocal());
    EXPECT_NE(Resolution::takeRemote(), Resolution::takeBase());
    EXPECT_EQ(Resolution {}, Resolution::unresolved());
    EXPECT_EQ(Resolution::custom("").kind(), Resolution::Kind::custom);
}

TEST(MergeDocumentModel, DecisionsCarryTheirRegionsAndKnowTheirKind)
{
    // The two decisions agree in id, ranges and current resolution and differ only in the
    // automatic one. Its absence is what marks a conflict, so a conflict already settled as
    // takeLocal stays distinct from an automatic merge to local.
    const MergeDecision fromConflict { 3, range(2, 3), range(2, 3), range(2, 3), Resolution::takeLocal(), std::nullopt,
        false };
    const MergeDecision fromAutoMerge { 3, range(2, 3), range(2, 3), range(2, 3), Resolution::takeLocal(),
        Resolution::takeLocal(), false };
    EXPECT_NE(fromConflict, fromAutoMerge);
    EXPECT_TRUE(fromConflict.isConflict());
    EXPECT_FALSE(fromConflict.isAutoMerged());
    EXPECT_TRUE(fromAutoMerge.isAutoMerged());
    EXPECT_EQ(fromConflict.kind(), MergeDecision::Kind::change);

    const MergeDecision insertion { 0, range(4, 4), range(4, 9), range(4, 4), Resolution::unresolved(), std::nullopt,
        false };
    EXPECT_EQ(insertion.kind(), MergeDecision::Kind::addition);
    const MergeDecision deletion { 0, range(4, 6), range(4, 4), range(4, 4), Resolution::unresolved(), std::nullopt,
        false };
    EXPECT_EQ(deletion.kind(), MergeDecision::Kind::change);
}

TEST(MergeDocumentQueries, ListDecisionsRegionsAndCountsInSegmentOrder)
{
    const MergeDocument document = sampleDocument();
    // Each group reads base/local/remote. The assert stops the test here if the segments differ,
    // since the expected values below are built on this layout.
    ASSERT_EQ(
        tavlon::testing::describe(document), "= 0-1 | C 1-2/1-2/1-2 | = 2-3 | R 3-4/3-4/3-4 | L 4-4/4-5/4-4 | = 4-5");

    EXPECT_EQ(document.decisions(),
        (std::vector<MergeDecision> {
            { 0, range(1, 2), range(1, 2), range(1, 2), Resolution::unresolved(), std::nullopt, false },
            { 1, range(3, 4), range(3, 4), range(3, 4), Resolution::takeRemote(), Resolution::takeRemote(), false },
            { 2, range(4, 4), range(4, 5), range(4, 4), Resolution::takeLocal(), Resolution::takeLocal(), false },
        }));
    EXPECT_EQ(document.conflicts(),
        (std::vector<ConflictRegion> { { 0, range(1, 2), range(1, 2), range(1, 2), Resolution::unresolved() } }));
    EXPECT_EQ(document.autoMergedRegions(),
        (std::vector<AutoMergedRegion> {
            AutoMergedRegion(1, range(3, 4), range(3, 4), range(3, 4), MergeSide::remote, false),
            AutoMergedRegion(2, range(4, 4), range(4, 5), range(4, 4), MergeSide::local, false) }));
    // The three decisions split into one addition, the insertion of N, and two changes, the
    // conflict on b and the change of d; ids run through conflicts and automatic merges together.
    EXPECT_EQ(document.decisionCount(), 3);
    EXPECT_EQ(document.additionCount(), 1);
    EXPECT_EQ(document.changeCount(), 2);
    EXPECT_EQ(document.unresolvedCount(), 1);
    EXPECT_FALSE(document.isConflictFree());
}

TEST(MergeDocumentQueries, ResolvedConflictsStillCountAsConflicts)
{
    MergeDocument document = sampleDocument();
    document.resolve(0, Resolution::takeBoth(true));
    // The conflict is settled but still there: isConflictFree asks whether the merge had
    // conflicts, not whether any await a choice.
    EXPECT_EQ(document.unresolvedCount(), 0);
    EXPECT_FALSE(document.isConflictFree());
    EXPECT_EQ(document.conflicts().size(), 1u);

    // Setting an automatically merged region to unresolved does not make it count as unresolved.
    document.resolve(1, Resolution::unresolved());
    EXPECT_EQ(document.unresolvedCount(), 0);

    // Only local differs from base, so its change is taken without a conflict.
    const MergeDocument clean
        = MergeDocument::merge(lfText({ "a" }), lfText({ "b" }), lfText({ "a" }), DiffEngine::Algorithm::myers, {}, {}).value();
    EXPECT_TRUE(clean.isConflictFree());
    const MergeDocument empty = MergeDocument::merge({}, {}, {}, DiffEngine::Algorithm::myers, {}, {}).value();
    EXPECT_TRUE(empty.segments.empty());
    EXPECT_EQ(empty.decisionCount(), 0);
    EXPECT_TRUE(empty.isConflictFree());
}

TEST(MergeDocumentEdits, ResolveAndRestoreChangeOnlyTheResolution)
{
    MergeDocument document = sampleDocument();
    // This copy keeps the state before the edits, so the loop below can show that no range moved.
    const auto before = document.decisions();

    document.resolve(1, Resolution::takeBase());
    document.resolve(0, Resolution::custom("merged\n"));
    auto after = document.decisions();
    EXPECT_EQ(after[0].resolution, Resolution::custom("merged\n"));
    EXPECT_TRUE(after[0].isConflict());
    EXPECT_EQ(after[1].resolution, Resolution::takeBase());
    EXPECT_EQ(after[1].autoResolution, Resolution::takeRemote());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].baseRange, before[i].baseRange);
        EXPECT_EQ(after[i].localRange, before[i].localRange);
        EXPECT_EQ(after[i].remoteRange, before[i].remoteRange);
    }

    // Restoring sets the current resolution back to the region's automatic one, undoing the
    // takeBase above.
    document.restoreAutoMerge(1);
    EXPECT_EQ(document.decisions()[1].resolution, Resolution::takeRemote());
    // A conflict has no automatic choice to restore.
    document.restoreAutoMerge(0);
    EXPECT_EQ(document.decisions()[0].resolution, Resolution::custom("merged\n"));

    // Unknown ids change nothing.
    const auto settled = document.decisions();
    document.resolve(99, Resolution::takeBase());
    document.resolve(-1, Resolution::takeBase());
    document.restoreAutoMerge(99);
    // Ids end at 2 here, so 3 is the first unknown one; this call takes the id last, unlike
    // resolve.
    document.appendComposedLines({ { ComposedLine::Source::base, 0 } }, 3);
    EXPECT_EQ(document.decisions(), settled);
}

TEST(MergeDocumentEdits, ComposedLinesAccumulateUntilAnotherResolutionIsSet)
{
    using Source = ComposedLine::Source;
    MergeDocument document = sampleDocument();
    // The region is unresolved at first, so this append starts a list; the next adds its lines
    // behind, in the order given.
    document.appendComposedLines({ { Source::local, 1 } }, 0);
    document.appendComposedLines({ { Source::remote, 1 }, { Source::base, 1 } }, 0);
    EXPECT_EQ(document.decisions()[0].resolution,
        Resolution::composed({ { Source::local, 1 }, { Source::remote, 1 }, { Source::base, 1 } }));

    // takeLocal discards the three collected lines, so the next append starts a new list and
    // carries nothing over from local.
    document.resolve(0, Resolution::takeLocal());
    document.appendComposedLines({ { Source::remote, 1 } }, 0);
    EXPECT_EQ(document.decisions()[0].resolution, Resolution::composed({ { Source::remote, 1 } }));

    // Works on automatically merged regions too, and leaves their automatic choice alone.
    document.appendComposedLines({ { Source::base, 3 } }, 2);
    EXPECT_EQ(document.decisions()[2].resolution, Resolution::composed({ { Source::base, 3 } }));
    EXPECT_EQ(document.decisions()[2].autoResolution, Resolution::takeLocal());
}

TEST(MergeDocumentEdits, CopiesAreIndependent)
{
    const MergeDocument original = sampleDocument();
    MergeDocument copy = original;
    // A resolution set on the copy must not reach the original through shared state.
    copy.resolve(0, Resolution::takeRemote());
    EXPECT_EQ(original.decisions()[0].resolution, Resolution::unresolved());
    EXPECT_EQ(copy.decisions()[0].resolution, Resolution::takeRemote());
}
