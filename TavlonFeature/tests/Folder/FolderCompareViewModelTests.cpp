/*
 * Feeds scripted scan events to a FolderCompareViewModel and checks the state, counts, rows, tabs
 * and recent items that come out. A Fixture records a sink and a rule set for each scan the model
 * starts, so a test plays the scanner: a tree event with its number of pairs, then a status per
 * path, then finished. Fed events are applied later, so their results are read after settle() has
 * waited for a condition. The last test puts a real FolderScanner in place of the script.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QThreadPool>

#include "Folder/FolderCompareViewModel.h"
#include "Folder/FolderScanner.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/UserDefaults.h"
#include "Support/ApplicationFolders.h"
#include "FolderTestSupport.h"
#include "TestSupport.h"
#include "Support/WorkPool.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using S = FolderEntryStatus;
using Kind = FolderCompareViewModel::State::Kind;
using namespace tavlon::testing::folder;


TEST(FolderCompareViewModel, EmptyFoldersAndOneSidedEntries)
{
    Fixture empty;
    empty.model->start();
    // start() changes the state before it returns, so this needs no settle().
    EXPECT_EQ(empty.model->state().kind, Kind::loading);
    EXPECT_TRUE(empty.model->isScanning());
    empty.feed({treeEvent({}, 0), finished()});
    ASSERT_TRUE(empty.settle([&] { return empty.model->state().kind == Kind::empty; }));
    EXPECT_FALSE(empty.model->isScanning());
    EXPECT_TRUE(empty.model->rows().isEmpty());
    // Zero of zero pairs counts as all done, so an empty comparison reports full progress.
    EXPECT_EQ(empty.model->progress(), 1.0);
    EXPECT_TRUE(empty.settle([&] { return !empty.model->hasFlushTask(); })); // the tick ends at its first run

    Fixture oneSided;
    oneSided.model->start();
    // No finished event follows: a tree with 0 pairs leaves nothing to compare, so the tree alone
    // must end the scan.
    oneSided.feed({treeEvent({entry("a", S::onlyLeft), entry("b", S::onlyRight)}, 0)});
    ASSERT_TRUE(oneSided.settle([&] { return oneSided.model->state().kind == Kind::ready; }));
    EXPECT_FALSE(oneSided.model->isScanning());
    EXPECT_EQ(oneSided.model->totalPairs(), 0);
    EXPECT_EQ(oneSided.model->progress(), 1.0);
    EXPECT_EQ(oneSided.model->rows().size(), 2);
}

TEST(FolderCompareViewModel, StartsOnceAndRebuildsOnlyOnChange)
{
    Fixture f;
    f.model->start();
    f.model->start();
    EXPECT_EQ(f.sinks.size(), 1u);
    f.feed({treeEvent({entry("x", S::scanning)}, 1), resolved("x", S::identical), finished()});
    ASSERT_TRUE(f.settle([&] { return !f.model->isScanning() && f.model->state().kind == Kind::ready; }));
    f.model->start();
    EXPECT_EQ(f.sinks.size(), 1u); // a finished scan still counts as started

    // Setting a value to what it already is must not rebuild, so the generation stays put across
    // the next three calls.
    const int generation = f.model->rebuildGeneration();
    f.model->setSearchText(f.model->searchText());
    f.model->setSort(f.model->sort());
    f.model->setFilter(f.model->filter());
    EXPECT_EQ(f.model->rebuildGeneration(), generation);
    f.model->setSearchText("zzz"); // equal (empty) rows still count as a rebuild
    f.model->setSearchText("zz");
    EXPECT_EQ(f.model->rebuildGeneration(), generation + 2);
}

TEST(FolderCompareViewModel, StatusesAreAppliedInBatchesOnceTheTreeExists)
{
    Fixture f;
    f.model->start();
    int rowChanges = 0;
    QObject::connect(f.model.get(), &FolderCompareViewModel::changed, [&](FolderCompareViewModel::Field field) {
        rowChanges += field == FolderCompareViewModel::Field::rows;
    });
    // A status that arrives before its tree waits.
    f.model->handle(resolved("a", S::modified));
    EXPECT_EQ(f.model->pendingCount(), 1);
    f.model->flushPending();
    EXPECT_EQ(f.model->pendingCount(), 1);
    // handle() puts the tree in place before it returns, but the waiting status of "a" is applied
    // only by a later flush, so "a" is still hidden on the next line.
    f.model->handle(treeEvent({entry("a", S::scanning), entry("b", S::scanning), entry("c", S::scanning)}, 3));
    EXPECT_TRUE(f.model->rows().isEmpty()); // Changes Only hides pairs still being compared
    f.feed({resolved("b", S::identical), resolved("c", S::error)});
    ASSERT_TRUE(f.settle([&] { return f.model->resolvedCount() == 3; }));
    EXPECT_EQ(f.model->pendingCount(), 0);
    QStringList shown;
    for (const FolderRow& row : f.model->rows())
        shown << row.id;
    EXPECT_EQ(shown, (QStringList {"a", "c"}));
    // The third count is the modified "a" and the fourth the error on "c"; the identical "b" adds
    // to none of them.
    EXPECT_EQ(f.model->summary(), (RollupCounts {0, 0, 1, 1, 0}));
    EXPECT_LE(rowChanges, 2); // at most once per tick, never once per status
    // All three pairs are resolved, yet a scan that had pairs ends only with its finished event.
    EXPECT_TRUE(f.model->isScanning());
    f.feed({finished()});
    ASSERT_TRUE(f.settle([&] { return !f.model->isScanning(); }));
    EXPECT_TRUE(f.settle([&] { return !f.model->hasFlushTask(); }));
}

TEST(FolderCompareViewModel, TurningExclusionsOffRescansWithTheMinimalRules)
{
    // With no fixed rule set, the rules come from the user defaults, so the pattern has to be
    // stored before start().
    Fixture f(false, std::nullopt);
    UserDefaults::standard().setValue(IgnoreRuleSet::DefaultsKey::folderIgnorePatterns, "*.tmp");
    f.model->start();
    f.feed({treeEvent({entry("x", S::scanning)}, 1, 5)});
    ASSERT_TRUE(f.settle([&] { return f.model->excludedCount() == 5; }));
    EXPECT_TRUE(f.rules.back().isIgnored("a.tmp", false));

    f.model->setApplyExclusions(false);
    // Changing the switch abandons the running scan: its sink is cancelled and a second one is
    // opened with new rules.
    EXPECT_TRUE(f.sinks.front().isCancelled());
    ASSERT_EQ(f.sinks.size(), 2u);
    // The old results are gone at once, before the new scan delivers anything, so rows from the
    // other rules cannot linger.
    EXPECT_EQ(f.model->tree(), nullptr);
    EXPECT_EQ(f.model->excludedCount(), 0);
    EXPECT_EQ(f.model->totalPairs(), 0);
    // The minimal rules drop both the user's own pattern and the .gitignore files.
    EXPECT_FALSE(f.rules.back().isIgnored("a.tmp", false));
    EXPECT_FALSE(f.rules.back().respectsGitIgnore());

    f.model->setApplyExclusions(true);
    ASSERT_EQ(f.sinks.size(), 3u);
    EXPECT_TRUE(f.rules.back().isIgnored("a.tmp", false));
    // The standard defaults are shared by the whole process, so the pattern is removed before
    // other tests run.
    UserDefaults::standard().remove(IgnoreRuleSet::DefaultsKey::folderIgnorePatterns);
}

TEST(FolderCompareViewModel, ExternalComparisonDrillsIntoASingleChangedFile)
{
    Fixture f(true);
    f.model->start();
    // The folder "d" gets no status of its own; the one changed file below it is found by looking
    // down the tree, and "same" does not count.
    f.feed({treeEvent({entry("d", S::scanning, true, {entry("d/only.txt", S::scanning)}), entry("same", S::scanning)}, 2),
        resolved("d/only.txt", S::modified), resolved("same", S::identical), finished()});
    ASSERT_TRUE(f.settle([&] { return f.model->didAutoDrill(); }));
    const auto active = f.store.activeSession();
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->request.as<ComparisonRequest::FileDiff>() != nullptr);
    EXPECT_EQ(active->request.sideURLs().first, f.folder.filePath("L/d/only.txt"));
    // An outside comparison is remembered once its copy, made in the background, is done.
    ASSERT_TRUE(f.settle([&] { return !f.store.recents().items().isEmpty(); }));
    const auto& recents = f.store.recents().items();
    ASSERT_EQ(recents.size(), 1);
    EXPECT_TRUE(recents.front().request.as<ComparisonRequest::FileDiff>() != nullptr);
    // The file comparison is what was remembered, so the folder comparison is not recorded as
    // well.
    EXPECT_FALSE(f.model->didRecordHistory());
}

TEST(FolderCompareViewModel, ExternalComparisonWithSeveralChangesIsRememberedOnce)
{
    // The second change is once a modified file and once a file on the right only. The latter
    // cannot be opened as a pair, but it still makes two changes, so no single file is opened.
    for (const S second : {S::modified, S::onlyRight}) {
        Fixture f(true);
        f.model->start();
        f.feed({treeEvent({entry("a", S::scanning), entry("b", second == S::onlyRight ? S::onlyRight : S::scanning)}, 2),
            resolved("a", S::modified), resolved("b", second), finished()});
        ASSERT_TRUE(f.settle([&] { return f.model->didRecordHistory(); }));
        EXPECT_FALSE(f.model->didAutoDrill());
        EXPECT_TRUE(f.store.activeSession()->request.isFolderDiff());
        ASSERT_TRUE(f.settle([&] { return !f.store.recents().items().isEmpty(); }));
        EXPECT_EQ(f.store.recents().items().size(), 1);
        // The rescan again finds two changes and would qualify for recording, but this comparison
        // has been recorded already.
        f.model->rescan();
        f.feed({treeEvent({entry("a", S::modified), entry("b", S::onlyLeft)}, 0), finished()});
        ASSERT_TRUE(f.settle([&] { return !f.model->isScanning() && f.model->tree(); }));
        // A second copy, had one been started, would have been delivered by now.
        tavlon::workPool()->waitForDone();
        // The background work is over, but its result still has to reach this thread through the
        // event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(f.store.recents().items().size(), 1);
    }

    // One modified file is just what opens by itself in an outside comparison; one the user
    // started must stay on the folder view.
    Fixture user(false);
    user.model->start();
    user.feed({treeEvent({entry("a", S::scanning)}, 1), resolved("a", S::modified), finished()});
    ASSERT_TRUE(user.settle([&] { return !user.model->isScanning() && user.model->summary().modified == 1; }));
    EXPECT_FALSE(user.model->didAutoDrill());
    EXPECT_FALSE(user.model->didRecordHistory());
    EXPECT_TRUE(user.store.recents().items().isEmpty());
}

TEST(FolderCompareViewModel, OpenPairOpensModifiedFilesByEachSidesOwnName)
{
    Fixture f;
    // The same visible name in two Unicode spellings: "e" followed by a combining accent, and one
    // precomposed letter. A file system may treat them as two names, so each side must be opened
    // by its own.
    const QString nfd = QString("cafe\u0301");
    const QString nfc = QString("caf\u00e9");
    f.folder.write("L/" + nfd + "/x.txt", "left");
    f.folder.write("R/" + nfc + "/x.txt", "right");
    f.folder.write("R/" + nfc + "/new.txt", "new");
    ScanNode file = entry(nfd + "/x.txt", S::scanning);
    file.rightRelativePath = nfc + "/x.txt";
    // The row is identified by the left spelling, under which no new.txt was written. Only
    // rightRelativePath leads to the file, and url() has to use it.
    ScanNode added = entry(nfd + "/new.txt", S::onlyRight);
    added.rightRelativePath = nfc + "/new.txt";
    ScanNode folder = entry(nfd, S::scanning, true, {file, added});
    folder.rightRelativePath = nfc;
    f.model->start();
    f.feed({treeEvent({folder}, 1), resolved(file.relativePath, S::modified), finished()});
    ASSERT_TRUE(f.settle([&] { return !f.model->isScanning() && f.model->summary().modified == 1; }));

    const FolderRow* modified = findRow(file.relativePath, f.model->rows());
    ASSERT_TRUE(modified);
    EXPECT_TRUE(FolderCompareViewModel::canOpenPair(*modified));
    // The fixture's store may already hold tabs, so the test counts from here.
    const qsizetype before = f.store.tabs().size();
    f.model->openPair(*modified);
    ASSERT_EQ(f.store.tabs().size(), before + 1);
    const auto [left, right] = f.store.activeSession()->request.sideURLs();
    EXPECT_TRUE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(right));
    EXPECT_TRUE(f.store.activeSession()->labels.isEmpty());
    EXPECT_EQ(f.store.recents().items().size(), 1);

    const FolderRow* onlyRight = findRow(added.relativePath, f.model->rows());
    ASSERT_TRUE(onlyRight);
    EXPECT_TRUE(FolderCompareViewModel::isOneSided(*onlyRight));
    EXPECT_TRUE(QFileInfo::exists(f.model->url(*onlyRight)));
    f.model->openPair(*onlyRight); // nothing for any other row
    EXPECT_EQ(f.store.tabs().size(), before + 1);
}

TEST(FolderCompareViewModel, ARealScanReachesItsSummaryAndRows)
{
    TempFolder trees;
    trees.write("L/same.txt", "same");
    trees.write("R/same.txt", "same");
    trees.write("L/src/main.c", "int main() {}");
    trees.write("R/src/main.c", "int main() { return 1; }");
    trees.write("R/src/new.h", "");
    trees.write("L/old.txt", "gone");
    Fixture f(false, IgnoreRuleSet::minimal(), trees.filePath("L"), trees.filePath("R"));
    f.model->setScanSource({});
    // The source has to be replaced before start(), which asks it for the scan.
    f.model->setScanSource([](const QString& left, const QString& right, const IgnoreRuleSet& rules) {
        return FolderScanner(left, right, rules).scan();
    });
    f.model->start();
    ASSERT_TRUE(f.settle([&] { return f.model->tree() && !f.model->isScanning(); }));
    // One each: old.txt on the left only, src/new.h on the right only and src/main.c modified. The
    // identical same.txt adds nothing.
    EXPECT_EQ(f.model->summary(), (RollupCounts {1, 1, 1, 0, 0}));
    QStringList names;
    for (const FolderRow& row : f.model->rows())
        names << row.name;
    // These are the top-level rows: the folder comes before the file although "old.txt" sorts
    // before "src", and same.txt is hidden as unchanged.
    EXPECT_EQ(names, (QStringList {"src", "old.txt"}));
    // Only same.txt and src/main.c exist on both sides; one-sided files are no pairs and are not
    // counted.
    EXPECT_EQ(f.model->resolvedCount(), 2);
    EXPECT_EQ(f.model->progress(), 1.0);
}
