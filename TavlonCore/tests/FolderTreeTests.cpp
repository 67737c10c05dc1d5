/*
 * Checks how a scanned tree is summed up and turned into rows for display. The helpers build trees
 * of nodes by hand, without touching the disk. FolderDiffTree derives folder statuses and totals
 * from the files below; after setStatus these stay as they were until recomputeRollups runs.
 * rows() then filters, searches and sorts, and compact() merges chains of single children in the
 * rows that are left.
 */
#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <functional>

#include "Folder/FolderDiffTree.h"
#include "Support/LocalizedStandardCompare.h"

using namespace tavlon;
using S = FolderEntryStatus;

namespace {

// Builds a file entry of one byte on each side by default. A one-sided status drops the other
// side's metadata whatever size was passed, so callers need only give the status.
ScanNode file(const QString& path, S status, std::optional<qint64> left = 1, std::optional<qint64> right = 1)
{
    ScanNode node;
    node.relativePath = path;
    node.name = path.section(QLatin1Char('/'), -1);
    node.status = status;
    if (left && status != S::onlyRight)
        node.left = EntryMetadata {*left, std::nullopt};
    if (right && status != S::onlyLeft)
        node.right = EntryMetadata {*right, std::nullopt};
    return node;
}

// Takes path, name and status from file() and then replaces the metadata, so that a one-sided
// folder has only its own side. The default status is a placeholder that the tree replaces with
// one worked out from the children.
ScanNode folder(const QString& path, QList<ScanNode> children, S status = S::scanning)
{
    ScanNode node = file(path, status, 0, 0);
    node.isDirectory = true;
    node.left = node.right = std::nullopt;
    if (status != S::onlyRight)
        node.left = EntryMetadata {};
    if (status != S::onlyLeft)
        node.right = EntryMetadata {};
    node.children = std::move(children);
    return node;
}

ScanNode rootOf(QList<ScanNode> children) { return folder(QString(), std::move(children)); }

// The names as displayed, in row order, so one comparison checks both which rows are there and how
// they are sorted.
QStringList names(const QList<FolderRow>& rows)
{
    QStringList out;
    for (const FolderRow& row : rows)
        out << row.name;
    return out;
}

} // namespace

TEST(FolderDiffTree, TotalsCountFilesByStatus)
{
    FolderDiffTree tree(rootOf({file("m", S::modified), file("a", S::onlyRight), file("e", S::error),
        file("same", S::identical)}));
    const RollupCounts totals = tree.totals();
    // In order: modified, left only, right only, errors, still scanning. The identical file
    // appears in none of them.
    EXPECT_EQ(totals, (RollupCounts {1, 0, 1, 1, 0}));
    EXPECT_TRUE(totals.hasChanges());
    // The modified and the right-only file; the error is not part of this count.
    EXPECT_EQ(totals.changeCount(), 2);
    // Five pairs still being scanned are not yet a change.
    EXPECT_FALSE((RollupCounts {0, 0, 0, 0, 5}).hasChanges());
}

TEST(FolderDiffTree, FolderStatusesFollowTheRollUp)
{
    FolderDiffTree tree(rootOf({
        folder("both", {file("both/x", S::onlyLeft), file("both/y", S::onlyLeft)}),
        folder("leftOnly", {file("leftOnly/x", S::onlyLeft)}, S::onlyLeft),
        folder("mixed", {file("mixed/e", S::error), file("mixed/s", S::scanning)}),
        folder("pending", {file("pending/s", S::scanning), file("pending/i", S::identical)}),
        folder("emptyBoth", {}),
    }));
    // The folder exists on both sides, so children found only on the left make it modified, not
    // left only.
    EXPECT_EQ(tree.node("both")->status, S::modified);
    EXPECT_EQ(tree.node("both")->rollup.removed, 2);
    EXPECT_EQ(tree.node("leftOnly")->status, S::onlyLeft);
    EXPECT_EQ(tree.node("leftOnly")->rollup.removed, 1);
    // An error decides at once, even while another child is still scanning.
    EXPECT_EQ(tree.node("mixed")->status, S::modified);
    EXPECT_EQ(tree.node("pending")->status, S::scanning);
    // Nothing below it differs or is pending, so the placeholder status becomes identical.
    EXPECT_EQ(tree.node("emptyBoth")->status, S::identical);
    EXPECT_EQ(tree.node("emptyBoth")->rollup, RollupCounts {});

    // Statuses without a roll-up leave totals and folders as they were.
    const RollupCounts before = tree.totals();
    tree.setStatus(S::identical, "pending/s");
    EXPECT_EQ(tree.node("pending")->status, S::scanning);
    EXPECT_EQ(tree.totals(), before);
    // An unknown path is ignored.
    tree.setStatus(S::modified, "no/such/path");
    tree.setStatus(S::error, "both"); // a folder's status is the roll-up's to decide
    tree.recomputeRollups();
    EXPECT_EQ(tree.node("pending")->status, S::identical);
    EXPECT_EQ(tree.node("both")->status, S::modified);
    // Three left-only files, the error in mixed/e and the pending mixed/s. Had the error set on
    // "both" been kept, there would be two errors.
    EXPECT_EQ(tree.totals(), (RollupCounts {0, 3, 0, 1, 1}));
}

TEST(FolderDiffTree, UnreadableFolderCountsAsAnErrorButEmptyOneSidedFoldersDoNot)
{
    // The error belongs to the folder itself, which has no children to roll up, and still has to
    // reach the parent and the totals.
    FolderDiffTree unreadable(rootOf({folder("parent", {folder("parent/locked", {}, S::error)})}));
    EXPECT_EQ(unreadable.node("parent/locked")->status, S::error);
    EXPECT_EQ(unreadable.node("parent")->status, S::modified);
    EXPECT_EQ(unreadable.totals().errors, 1);
    EXPECT_TRUE(unreadable.totals().hasChanges());

    FolderDiffTree oneSided(rootOf({folder("parent", {folder("parent/new", {}, S::onlyRight)})}));
    // Only files are counted, so an empty new folder adds nothing and its parent remains
    // identical.
    EXPECT_EQ(oneSided.node("parent")->status, S::identical);
    EXPECT_FALSE(oneSided.totals().hasChanges());
}

TEST(FolderDiffTree, ModifiedFilePathsInTreeOrder)
{
    FolderDiffTree tree(rootOf({folder("b", {file("b/x", S::modified), file("b/y", S::onlyRight)}),
        file("a", S::modified), file("c", S::error), folder("d", {file("d/z", S::modified)})}));
    // Follows the order in which the children were given, going into a folder before its next
    // sibling: b/x comes before a. One-sided files and errors are left out.
    EXPECT_EQ(tree.modifiedFilePaths(), (QStringList {"b/x", "a", "d/z"}));
    FolderDiffTree additionsOnly(rootOf({file("a", S::onlyLeft), file("b", S::onlyRight)}));
    EXPECT_TRUE(additionsOnly.modifiedFilePaths().isEmpty());
}

TEST(FolderRows, SearchMatchesNamesOnly)
{
    FolderDiffTree tree(rootOf({file("README.md", S::identical), file("Thread.c", S::identical),
        file("main.c", S::identical), folder("reading", {file("reading/a.txt", S::identical)}),
        folder("other", {})}));
    const FolderSort byName;
    // The text is trimmed and case is ignored, and a match may lie inside a name, as in Thread.c.
    // Folders come before files.
    EXPECT_EQ(names(tree.rows(FolderFilter::all, " Read \n", byName)), (QStringList {"reading", "README.md", "Thread.c"}));
    const QList<FolderRow> found = tree.rows(FolderFilter::all, "read", byName);
    const FolderRow* reading = findRow("reading", found);
    ASSERT_TRUE(reading && reading->children);
    EXPECT_TRUE(reading->children->isEmpty()); // a.txt is not found through its folder's name
    // A search of nothing but white space filters nothing.
    EXPECT_EQ(tree.rows(FolderFilter::all, "  \n ", byName).size(), 5);
    // A folder that does not match itself stays when something below it does, so the match can be
    // reached.
    EXPECT_TRUE(tree.rows(FolderFilter::all, "a.txt", byName).front().children->size() == 1);
    FolderDiffTree empty(rootOf({}));
    EXPECT_TRUE(empty.rows(FolderFilter::all, {}, byName).isEmpty());
}

TEST(FolderRows, ChangesOnlyHidesPendingAndIdenticalAndCompactsChains)
{
    FolderDiffTree tree(rootOf({folder("a", {folder("a/b", {file("a/b/c.txt", S::modified), file("a/b/d.txt", S::identical)}),
                                               file("a/e.txt", S::scanning)}),
        folder("same", {file("same/x", S::identical)}), folder("added", {}, S::onlyRight)}));
    QList<FolderRow> rows = tree.rows(FolderFilter::changesOnly, {}, FolderSort {});
    for (FolderRow& row : rows)
        row = FolderDiffTree::compact(std::move(row));
    // d.txt is identical and e.txt still scanning, so a and b have one visible child each and the
    // chain shrinks to a single row.
    ASSERT_EQ(names(rows), (QStringList {"a / b / c.txt", "added"}));
    // The merged row takes over the identity and kind of its last link, here a file, and only the
    // name shows the whole chain.
    EXPECT_EQ(rows[0].id, "a/b/c.txt");
    EXPECT_EQ(rows[0].relativePath, "a/b/c.txt");
    EXPECT_FALSE(rows[0].isDirectory);
    EXPECT_FALSE(rows[0].children.has_value());
    EXPECT_TRUE(rows[1].children && rows[1].children->isEmpty()); // a one-sided folder shows even empty

    tree.setStatus(S::modified, "a/e.txt");
    tree.recomputeRollups();
    // Rows are a snapshot, so they have to be fetched again after a status changes.
    const QList<FolderRow> later = tree.rows(FolderFilter::changesOnly, {}, FolderSort {});
    const FolderRow compacted = FolderDiffTree::compact(later[0]);
    EXPECT_EQ(compacted.name, "a"); // two visible children: not compacted
    EXPECT_EQ(compacted.children->size(), 2);
}

TEST(FolderRows, FolderWhoseOnlyChildIsAnEmptyFolderMergesWithIt)
{
    FolderDiffTree tree(rootOf({folder("a", {folder("a/b", {})})}));
    const FolderRow row = FolderDiffTree::compact(tree.rows(FolderFilter::all, {}, FolderSort {}).front());
    // The chain ends in a folder, so the merged row is still a folder, with an empty list of
    // children instead of none.
    EXPECT_EQ(row.name, "a / b");
    EXPECT_EQ(row.id, "a/b");
    EXPECT_TRUE(row.isDirectory);
    ASSERT_TRUE(row.children.has_value());
    EXPECT_TRUE(row.children->isEmpty());
}

TEST(FolderRows, Order)
{
    // Sizes, kinds and statuses are mixed so that each sort field gives a different order of the
    // files.
    FolderDiffTree tree(rootOf({file("file10.txt", S::identical, 5, 5), file("file9.txt", S::error, 7, 7),
        file("Zeta", S::scanning, 3, 3), file("alpha", S::onlyRight), file("empty", S::modified, 0, 1),
        folder("zdir", {}), folder("Adir", {})}));
    struct Case {
        FolderSort sort;
        QStringList expected;
    };
    const Case cases[] = {
        {{FolderSortField::name, true}, {"Adir", "zdir", "alpha", "empty", "file9.txt", "file10.txt", "Zeta"}},
        {{FolderSortField::name, false}, {"zdir", "Adir", "Zeta", "file10.txt", "file9.txt", "empty", "alpha"}},
        // raw values: error, identical, modified, onlyLeft, onlyRight, scanning
        {{FolderSortField::status, true}, {"Adir", "zdir", "file9.txt", "file10.txt", "empty", "alpha", "Zeta"}},
        // a missing left side (-1) before an empty file; equal sizes in ascending path order
        {{FolderSortField::leftSize, true}, {"Adir", "zdir", "alpha", "empty", "Zeta", "file10.txt", "file9.txt"}},
        {{FolderSortField::leftSize, false}, {"Adir", "zdir", "file9.txt", "file10.txt", "Zeta", "empty", "alpha"}},
    };
    // Folders come first in both directions; descending turns the order around only within the
    // folders and within the files.
    for (const Case& c : cases)
        EXPECT_EQ(names(tree.rows(FolderFilter::all, {}, c.sort)), c.expected) << qPrintable(rawValue(c.sort.field));

    // Equal sizes, descending: ascending path order all the same.
    FolderDiffTree equal(rootOf({file("b", S::identical, 4, 4), file("a", S::identical, 4, 4)}));
    EXPECT_EQ(names(equal.rows(FolderFilter::all, {}, {FolderSortField::rightSize, false})), (QStringList {"a", "b"}));
    FolderRow a, b;
    a.id = a.name = "a";
    b.id = b.name = "b";
    EXPECT_TRUE(FolderDiffTree::areInIncreasingOrder(a, b, {FolderSortField::status, false}));
    // Equal keys fall back to the path in ascending order. Only one of the two calls may be true,
    // as a sort needs a strict order.
    EXPECT_FALSE(FolderDiffTree::areInIncreasingOrder(b, a, {FolderSortField::status, false}));
}

TEST(LocalizedStandardCompare, NumericCaseInsensitiveAndNeverEqualForDifferentTexts)
{
    // Runs of digits compare as numbers, 9 before 10, where a plain comparison would put the
    // character 1 first.
    EXPECT_LT(localizedStandardCompare("file9.txt", "file10.txt"), 0);
    EXPECT_LT(localizedStandardCompare("alpha", "Zeta"), 0);
    // Texts that differ only in case still get a fixed order, so a sort by name never has to treat
    // them as equal.
    EXPECT_NE(localizedStandardCompare("readme", "README"), 0);
    EXPECT_EQ(localizedStandardCompare("same", "same"), 0);
    // Swapping the arguments only flips the sign.
    EXPECT_EQ(localizedStandardCompare("a", "A"), -localizedStandardCompare("A", "a"));
}
