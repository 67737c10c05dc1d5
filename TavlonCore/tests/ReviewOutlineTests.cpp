/*
 * Tests how changed files become the rows of a review list: flat, grouped by folder or as a tree.
 * The first tests feed bare paths to PathOutline and PathOutlineIndex, the later ones feed file
 * changes with a filter and a selection to ReviewOutline. Helpers print rows as short strings, so
 * that whole results can be compared with tables. The folder shared by all paths is taken off as
 * the common root, and filtering does not change it, while ids keep the full path. Folder counts
 * and compacted chains, in contrast, follow what is left after filtering.
 */
#include <gtest/gtest.h>

#include "Review/ReviewOutline.h"

using namespace tavlon;

namespace {

// The full path doubles as the id, so a row shows both: the id stays whole while the path is
// shortened by the common root.
QList<PathOutlineItem> items(const QStringList& paths)
{
    QList<PathOutlineItem> list;
    for (const QString& path : paths)
        list.append({ path, path });
    return list;
}

// Rows as "<depth> <id>" (files) or "<depth> [<name> <count>] <id>" (folders), for compact tables.
QStringList describe(const QList<PathOutlineRow>& rows)
{
    QStringList lines;
    // filePath() is dereferenced only for rows that are not folders.
    for (const PathOutlineRow& row : rows) {
        if (row.isDirectory())
            lines.append(QStringLiteral("%1 [%2 %3] %4").arg(row.depth).arg(row.name).arg(row.fileCount).arg(row.id));
        else
            lines.append(QStringLiteral("%1 %2 %3").arg(row.depth).arg(row.id, *row.filePath()));
    }
    return lines;
}

// An old path shows up in the id of a renamed change; a group path decides under which folder the
// change is placed.
GitFileChange change(QString path, GitChangeStatus status = GitChangeStatus::modified,
    std::optional<QString> oldPath = std::nullopt, std::optional<QString> groupPath = std::nullopt)
{
    GitFileChange c;
    c.path = std::move(path);
    c.status = status;
    c.oldPath = std::move(oldPath);
    c.groupPath = std::move(groupPath);
    return c;
}

// Leaves out names and counts, so a test that cares about a count has to read it from the row
// itself.
QStringList ids(const ReviewOutlineResult& result)
{
    QStringList list;
    for (const ReviewRow& row : result.rows)
        list.append(QStringLiteral("%1 %2").arg(row.depth).arg(row.id));
    return list;
}

} // namespace

TEST(PathOutline, ArrangesFlatGroupedAndAsATree)
{
    struct Case {
        const char* name;
        QStringList paths;
        ReviewListMode mode;
        QSet<QString> collapsed;
        QString root;
        QStringList rows;
    };
    // No folder is common to all three, so the root is empty. In the tree, src has two subfolders
    // and keeps its own row, while lib holds nothing but x and the two merge into "lib/x".
    const QStringList three { "docs/readme.md", "src/app/main.c", "src/lib/x/y.c" };
    // A merged row has the id of its deepest folder, dir:src/lib/x, so collapsing dir:src/lib
    // matches no row and changes nothing; unknown ids are ignored as well. In the "name order"
    // case, file10 comes before file2 because digits are compared as characters, b comes before C
    // because case is ignored, and Docs comes before docs because case settles a tie. A single
    // file has its whole folder as the root and stands alone at depth 0 in each mode.
    const Case cases[] = {
        { "nothing", {}, ReviewListMode::tree, {}, {}, {} },
        { "one file, flat", { "a/b/c.txt" }, ReviewListMode::flat, {}, "a/b", { "0 a/b/c.txt c.txt" } },
        { "one file, grouped", { "a/b/c.txt" }, ReviewListMode::grouped, {}, "a/b", { "0 a/b/c.txt c.txt" } },
        { "one file, tree", { "a/b/c.txt" }, ReviewListMode::tree, {}, "a/b", { "0 a/b/c.txt c.txt" } },
        { "root files first when grouped", { "src/main.c", "README.md" }, ReviewListMode::grouped, {}, {},
            { "0 README.md README.md", "0 [src 1] dir:src", "1 src/main.c src/main.c" } },
        { "folders first in a tree", { "README.md", "src/main.c" }, ReviewListMode::tree, {}, {},
            { "0 [src 1] dir:src", "1 src/main.c src/main.c", "0 README.md README.md" } },
        { "compacted chains", three, ReviewListMode::tree, {}, {},
            { "0 [docs 1] dir:docs", "1 docs/readme.md docs/readme.md", "0 [src 2] dir:src", "1 [app 1] dir:src/app",
                "2 src/app/main.c src/app/main.c", "1 [lib/x 1] dir:src/lib/x", "2 src/lib/x/y.c src/lib/x/y.c" } },
        { "groups do not nest", three, ReviewListMode::grouped, {}, {},
            { "0 [docs 1] dir:docs", "1 docs/readme.md docs/readme.md", "0 [src/app 1] dir:src/app",
                "1 src/app/main.c src/app/main.c", "0 [src/lib/x 1] dir:src/lib/x", "1 src/lib/x/y.c src/lib/x/y.c" } },
        { "a collapsed folder keeps its row", three, ReviewListMode::tree, { "dir:src", "dir:nothing" }, {},
            { "0 [docs 1] dir:docs", "1 docs/readme.md docs/readme.md", "0 [src 2] dir:src" } },
        { "collapsing inside a compacted chain does nothing", three, ReviewListMode::tree, { "dir:src/lib" }, {},
            { "0 [docs 1] dir:docs", "1 docs/readme.md docs/readme.md", "0 [src 2] dir:src", "1 [app 1] dir:src/app",
                "2 src/app/main.c src/app/main.c", "1 [lib/x 1] dir:src/lib/x", "2 src/lib/x/y.c src/lib/x/y.c" } },
        { "name order", { "x/file2.txt", "x/file10.txt", "y/C.txt", "y/b.txt", "docs/a", "Docs/a" }, ReviewListMode::tree, {}, {},
            { "0 [Docs 1] dir:Docs", "1 Docs/a Docs/a", "0 [docs 1] dir:docs", "1 docs/a docs/a", "0 [x 2] dir:x",
                "1 x/file10.txt x/file10.txt", "1 x/file2.txt x/file2.txt", "0 [y 2] dir:y", "1 y/b.txt y/b.txt",
                "1 y/C.txt y/C.txt" } },
        { "shared folder taken away", { "src/a.c", "src/b.c" }, ReviewListMode::grouped, {}, "src",
            { "0 src/a.c a.c", "0 src/b.c b.c" } },
    };
    for (const Case& c : cases) {
        const PathOutlineResult result = PathOutline::build(items(c.paths), c.mode, c.collapsed);
        EXPECT_EQ(result.commonRoot, c.root) << c.name;
        EXPECT_EQ(describe(result.rows), c.rows) << c.name;
        // directoryIDs must match the folder rows on show exactly. With src collapsed, dir:src/app
        // has no row and must be missing from the set too.
        QSet<QString> shownFolders;
        for (const PathOutlineRow& row : result.rows)
            if (row.isDirectory())
                shownFolders.insert(row.id);
        EXPECT_EQ(result.directoryIDs, shownFolders) << c.name;
    }
}

TEST(PathOutline, TheInclusionTestSeesShortenedPathsAndNeverMovesTheRoot)
{
    QStringList asked;
    const PathOutlineResult result = PathOutline::build(items({ "src/a.c", "src/b.c" }), ReviewListMode::flat, {},
        [&](const PathOutlineItem& item) {
            // Records each call, so the comparison below also proves that each item is asked about
            // once and in input order.
            asked.append(item.path);
            return item.path == QStringLiteral("b.c");
        });
    EXPECT_EQ(asked, (QStringList { "a.c", "b.c" }));
    // The root comes from all the paths, not only from those that pass the test.
    EXPECT_EQ(result.commonRoot, QStringLiteral("src"));
    // The shortened path is shown, but the id is still the full one.
    EXPECT_EQ(describe(result.rows), QStringList { "0 src/b.c b.c" });
}

// One arrangement kept across keystrokes and folded folders: each call counts, compacts and hides
// folders by what that call shows, never by the call before or by the unfiltered tree.
TEST(PathOutline, AKeptArrangementFiltersAndFoldsEachCallAfresh)
{
    struct Case {
        const char* name;
        ReviewListMode mode;
        QString text;
        QSet<QString> collapsed;
        QStringList rows;
    };
    // README.md lies at the top, so the root is empty and the filter text is matched against full
    // paths.
    const QStringList paths { "src/lib/x/y.c", "src/lib/z.c", "src/app/main.c", "docs/readme.md", "README.md" };
    // lib is not merged with x here because it also holds z.c. Once a filter removes z.c and
    // main.c, src, lib and x form a single chain and share one row.
    const QStringList everything { "0 [docs 1] dir:docs", "1 docs/readme.md docs/readme.md", "0 [src 3] dir:src",
        "1 [app 1] dir:src/app", "2 src/app/main.c src/app/main.c", "1 [lib 2] dir:src/lib", "2 [x 1] dir:src/lib/x",
        "3 src/lib/x/y.c src/lib/x/y.c", "2 src/lib/z.c src/lib/z.c", "0 README.md README.md" };
    // The order matters: "everything again" follows a filter that left nothing, so anything
    // remembered from that call would show. "READ" finds both README.md and docs/readme.md because
    // case is ignored. In the grouped "lib" case, folding src/lib hides only z.c; src/lib/x is a
    // group of its own and stays open.
    const Case cases[] = {
        { "everything", ReviewListMode::tree, {}, {}, everything },
        { "a filtered chain takes one row", ReviewListMode::tree, "y.c", {},
            { "0 [src/lib/x 1] dir:src/lib/x", "1 src/lib/x/y.c src/lib/x/y.c" } },
        { "counts of what is shown", ReviewListMode::tree, ".c", {},
            { "0 [src 3] dir:src", "1 [app 1] dir:src/app", "2 src/app/main.c src/app/main.c", "1 [lib 2] dir:src/lib",
                "2 [x 1] dir:src/lib/x", "3 src/lib/x/y.c src/lib/x/y.c", "2 src/lib/z.c src/lib/z.c" } },
        { "a folded compacted folder", ReviewListMode::tree, "main", { "dir:src/app" }, { "0 [src/app 1] dir:src/app" } },
        { "nothing left", ReviewListMode::tree, "nothing", {}, {} },
        { "everything again", ReviewListMode::tree, {}, {}, everything },
        { "grouped, an emptied group goes", ReviewListMode::grouped, "READ", {},
            { "0 README.md README.md", "0 [docs 1] dir:docs", "1 docs/readme.md docs/readme.md" } },
        { "grouped, a folded group keeps its count", ReviewListMode::grouped, "lib", { "dir:src/lib" },
            { "0 [src/lib 1] dir:src/lib", "0 [src/lib/x 1] dir:src/lib/x", "1 src/lib/x/y.c src/lib/x/y.c" } },
    };
    // Built once, outside the loop, so that all the cases share them. Building them per case would
    // no longer test that calls are independent.
    const PathOutlineIndex tree(items(paths), ReviewListMode::tree);
    const PathOutlineIndex grouped(items(paths), ReviewListMode::grouped);
    for (const Case& c : cases) {
        // Stays an empty function when there is no text, which means that every item is included.
        std::function<bool(const PathOutlineItem&)> isIncluded;
        if (!c.text.isEmpty())
            isIncluded = [&c](const PathOutlineItem& item) { return item.path.contains(c.text, Qt::CaseInsensitive); };
        const PathOutlineIndex& index = c.mode == ReviewListMode::tree ? tree : grouped;
        const PathOutlineResult kept = index.rows(c.collapsed, isIncluded);
        EXPECT_EQ(describe(kept.rows), c.rows) << c.name;
        // A one-off build with the same input is the reference: keeping the index may save work
        // but must not alter rows or folder ids.
        const PathOutlineResult fresh = PathOutline::build(items(paths), c.mode, c.collapsed, isIncluded);
        EXPECT_EQ(kept.rows, fresh.rows) << c.name;
        EXPECT_EQ(kept.directoryIDs, fresh.directoryIDs) << c.name;
    }
}

TEST(ReviewOutline, FiltersByStatusAndTextAndKeepsTheSelectedChange)
{
    // new/ and src/ share no folder, so the root is empty and the expected rows have full folder
    // paths.
    const QList<GitFileChange> changes {
        change("src/app/Foo.c", GitChangeStatus::added),
        change("src/app/bar.c"),
        change("src/lib/foo.h", GitChangeStatus::added),
        change("new/x.c", GitChangeStatus::renamed, QStringLiteral("old/x.c")),
    };
    // A renamed change joins its old and new path in the id. The selection below has to use this
    // whole string.
    EXPECT_EQ(changes[3].id(), QStringLiteral("old/x.c→new/x.c"));

    // Not active: blanks and tabs only.
    const ReviewFilter blank { QStringLiteral(" \t "), std::nullopt };
    EXPECT_FALSE(blank.isActive());
    // A filter that is not active lets all four changes through.
    EXPECT_EQ(ReviewOutline::build(changes, ReviewListMode::flat, {}, blank, std::nullopt).rows.size(), 4);

    // Trimmed text, any case; folder counts over the kept changes only.
    const ReviewOutlineResult text
        = ReviewOutline::build(changes, ReviewListMode::grouped, {}, { QStringLiteral(" foo "), std::nullopt }, std::nullopt);
    EXPECT_EQ(ids(text), (QStringList { "0 dir:src/app", "1 src/app/Foo.c", "0 dir:src/lib", "1 src/lib/foo.h" }));
    // src/app holds two changes, but bar.c does not match, so the count is 1.
    EXPECT_EQ(text.rows[0].fileCount, 1);

    // Statuses: only added changes, plus the selected one whatever its status.
    const ReviewFilter added { {}, QSet<GitChangeStatus> { GitChangeStatus::added } };
    // The flat list keeps the input order: new/x.c would sort before src but comes last, as in the
    // input.
    EXPECT_EQ(ids(ReviewOutline::build(changes, ReviewListMode::flat, {}, added, QStringLiteral("old/x.c→new/x.c"))),
        (QStringList { "0 src/app/Foo.c", "0 src/lib/foo.h", "0 old/x.c→new/x.c" }));
    // An empty set keeps only the selected change, or nothing.
    const ReviewFilter none { {}, QSet<GitChangeStatus> {} };
    // A set that is present but empty is still a filter and lets no status through; only nullopt
    // means that statuses are not looked at.
    EXPECT_TRUE(none.isActive());
    EXPECT_EQ(ids(ReviewOutline::build(changes, ReviewListMode::flat, {}, none, QStringLiteral("src/app/bar.c"))),
        QStringList { "0 src/app/bar.c" });
    EXPECT_TRUE(ReviewOutline::build(changes, ReviewListMode::flat, {}, none, std::nullopt).rows.isEmpty());
    // A rename sits under its new path.
    EXPECT_EQ(ids(ReviewOutline::build(changes, ReviewListMode::tree, {}, { QStringLiteral("x.c"), std::nullopt }, std::nullopt)),
        (QStringList { "0 dir:new", "1 old/x.c→new/x.c" }));
}

TEST(ReviewOutline, TextIsLookedForBelowTheCommonRootAndGroupPathsPlaceChanges)
{
    const QList<GitFileChange> app { change("src/app/a.c"), change("src/app/b.c") };
    // "app" occurs in both full paths but not in a.c or b.c, which is what remains below the root.
    // So neither change matches, and b.c is there only because it is selected.
    const ReviewOutlineResult result
        = ReviewOutline::build(app, ReviewListMode::flat, {}, { QStringLiteral("app"), std::nullopt }, QStringLiteral("src/app/b.c"));
    EXPECT_EQ(result.commonRoot, QStringLiteral("src/app"));
    EXPECT_EQ(ids(result), QStringList { "0 src/app/b.c" });

    // Both changes have the path main.c and therefore the same id; only the group path tells them
    // apart and puts them under ui and core.
    const QList<GitFileChange> grouped { change("main.c", GitChangeStatus::modified, std::nullopt, QStringLiteral("ui/main.c")),
        change("main.c", GitChangeStatus::added, std::nullopt, QStringLiteral("core/main.c")) };
    const ReviewOutlineResult twins = ReviewOutline::build(grouped, ReviewListMode::tree, {}, ReviewFilter::empty(), std::nullopt);
    // Two changes with one id: both rows carry the first change.
    ASSERT_EQ(ids(twins), (QStringList { "0 dir:core", "1 main.c", "0 dir:ui", "1 main.c" }));
    // This row lies under core, where the added change was placed, yet it carries the modified
    // one, the first in the list with that id.
    EXPECT_EQ(twins.rows[1].change->status, GitChangeStatus::modified);
    EXPECT_EQ(twins.rows[3].change->status, GitChangeStatus::modified);
    // ui/main.c and core/main.c have no folder in common, so nothing is taken off.
    EXPECT_EQ(ReviewOutline::commonRoot(grouped), QString());
}
