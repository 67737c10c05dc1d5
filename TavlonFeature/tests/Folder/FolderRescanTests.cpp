// The folder window's state after work on other threads: the table merged in place shows exactly
// the rows it was given, a rescan after changes on disk shows what a fresh scan shows, a stopped
// scan's events never reach the next one, and the window closes safely while a scan runs.

#include <gtest/gtest.h>

#include <QtCore/QScopeGuard>
#include <QtCore/QThreadPool>
#include <QtTest/QAbstractItemModelTester>

#include <random>

#include "../../../TavlonCore/tests/RevealTestSupport.h"
#include "Folder/FolderCompareView.h"
#include "Folder/FolderScanner.h"
#include "Folder/FolderTableChrome.h"
#include "Folder/FolderTableModel.h"
#include "FolderTestSupport.h"
#include "Settings/DiffSettings.h"
#include "Support/WorkPool.h"

using namespace tavlon;
using namespace tavlon::testing::folder;
using tavlon::testing::FakeWorkspace;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using S = FolderEntryStatus;

namespace {

QString statusText(S status) { return FolderTableModel::statusTitle(status); }

// Every row with its cells and children, one line each, indented by depth.
void dumpRows(const QList<FolderRow>& rows, int depth, QStringList& out)
{
    for (const FolderRow& row : rows) {
        out << QString(depth * 2, u' ') + row.id + u'|' + row.name + u'|' + statusText(row.status) + u'|'
                + FolderTableModel::badges(row).join(u',') + u'|' + QString::number(row.leftSize()) + u'|'
                + QString::number(row.rightSize());
        if (row.children)
            dumpRows(*row.children, depth + 1, out);
    }
}

void dumpModel(const FolderTableModel& model, const QModelIndex& parent, int depth, QStringList& out)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        const FolderRow* row = model.row(index);
        if (!row) {
            out << QStringLiteral("(no row)");
            continue;
        }
        out << QString(depth * 2, u' ') + row->id + u'|' + model.data(index).toString() + u'|'
                + model.data(model.index(r, FolderTableModel::statusColumn, parent)).toString() + u'|'
                + model.data(index, FolderTableModel::badgesRole).toStringList().join(u',') + u'|'
                + QString::number(row->leftSize()) + u'|' + QString::number(row->rightSize());
        dumpModel(model, index, depth + 1, out);
    }
}

QStringList shown(const FolderTableModel& model)
{
    QStringList out;
    dumpModel(model, {}, 0, out);
    return out;
}

QStringList expectedRows(const QList<FolderRow>& rows)
{
    QStringList out;
    dumpRows(rows, 0, out);
    return out;
}

// A generated scan tree over a few names, up to three levels deep.
ScanNode generatedTree(std::mt19937& random)
{
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<quint32>(n)); };
    static const QStringList names {"a", "b", "c", "d10", "d9"};
    std::function<QList<ScanNode>(const QString&, int, std::optional<S>)> level;
    level = [&](const QString& parent, int depth, std::optional<S> side) {
        QList<ScanNode> children;
        for (const QString& name : names) {
            if (pick(100) >= (depth == 0 ? 70 : 45))
                continue;
            const QString path = parent.isEmpty() ? name : parent + u'/' + name;
            const bool folder = depth < 3 && pick(100) < 40;
            S status = side ? *side : S::scanning;
            if (!side) {
                const int k = pick(100);
                status = k < 15 ? S::onlyLeft : k < 30 ? S::onlyRight : k < 35 && !folder ? S::modified : S::scanning;
            }
            ScanNode node = entry(path, status, folder);
            node.left = status == S::onlyRight ? std::nullopt : std::optional(EntryMetadata {pick(5), std::nullopt});
            node.right = status == S::onlyLeft ? std::nullopt : std::optional(EntryMetadata {pick(5), std::nullopt});
            if (folder) {
                const std::optional<S> childSide
                    = status == S::onlyLeft || status == S::onlyRight ? std::optional(status) : side;
                node.children = level(path, depth + 1, childSide);
            }
            children << node;
        }
        return children;
    };
    ScanNode root = entry(QString(), S::scanning, true, level(QString(), 0, std::nullopt));
    return root;
}

QStringList pendingFiles(const FolderNode& node)
{
    QStringList paths;
    for (const auto& child : node.children) {
        if (child->hasChildren)
            paths += pendingFiles(*child);
        else if (child->status == S::scanning)
            paths << child->relativePath;
    }
    return paths;
}

// A shown folder window whose model scans the real folders with the real scanner.
struct RealScanWindow {
    Fixture fixture;
    DiffSettings settings {fixture.folder.filePath("settings.json"), std::nullopt};
    FakeWorkspace workspace;
    std::unique_ptr<FolderCompareView> view;

    RealScanWindow(const QString& left, const QString& right) : fixture(false, IgnoreRuleSet::minimal(), left, right)
    {
        fixture.model->setScanSource([](const QString& l, const QString& r, const IgnoreRuleSet& rules) {
            return FolderScanner(l, r, rules).scan();
        });
        fixture.model->setFilter(FolderFilter::all);
        view = std::make_unique<FolderCompareView>(*fixture.model, settings, workspace);
        view->resize(900, 500);
        view->show();
    }
    FolderCompareViewModel& model() { return *fixture.model; }
    bool scanned()
    {
        return waitUntil([&] { return model().tree() && !model().isScanning(); }, 30000);
    }
};

} // namespace

// The table takes each new set of rows by merging it into what it shows (rows inserted, removed,
// moved and changed in place). Through generated trees, statuses arriving in batches, filters,
// searches, sorts and whole new scans, it shows exactly the rows it was last given, and every
// change it reports is one a view can follow.
TEST(FolderTableModel, MergedRowsAreTheRowsGivenThroughGeneratedChanges)
{
    const quint32 start = 1217;
    std::mt19937 random(start);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<quint32>(n)); };
    FolderTableModel model;
    // The tester checks the model after each change it reports and warns of every inconsistency.
    static QStringList complaints;
    complaints.clear();
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && QByteArray(context.category).startsWith("qt.modeltest"))
            complaints << message;
        else if (previous)
            previous(type, context, message);
    });
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    std::unique_ptr<FolderDiffTree> tree;
    FolderFilter filter = FolderFilter::all;
    QString query;
    FolderSort sort;
    for (int step = 0; step < 400; ++step) {
        const int action = tree ? pick(100) : 0;
        if (action < 8) {
            tree = std::make_unique<FolderDiffTree>(generatedTree(random)); // a new scan
        } else if (action < 70) {
            const QStringList pending = pendingFiles(tree->root());
            for (const QString& path : pending) {
                if (pick(100) < 40) {
                    static const S results[] {S::identical, S::identical, S::modified, S::error};
                    tree->setStatus(results[pick(4)], path);
                }
            }
            tree->recomputeRollups();
        } else if (action < 80) {
            filter = filter == FolderFilter::all ? FolderFilter::changesOnly : FolderFilter::all;
        } else if (action < 90) {
            static const QStringList queries {"", "", "a", "d", "d1", "b"};
            query = queries[pick(static_cast<int>(queries.size()))];
        } else {
            static const FolderSortField fields[] {FolderSortField::name, FolderSortField::status,
                FolderSortField::leftSize, FolderSortField::rightSize};
            sort = FolderSort {fields[pick(4)], pick(2) == 0};
        }
        QList<FolderRow> rows = tree->rows(filter, query, sort);
        for (FolderRow& row : rows)
            row = FolderDiffTree::compact(std::move(row));
        model.setRows(rows);
        const QStringList want = expectedRows(rows);
        const QStringList got = shown(model);
        ASSERT_EQ(got, want) << "generator's start " << start << ", step " << step;
        ASSERT_TRUE(complaints.isEmpty()) << "generator's start " << start << ", step " << step << ": "
                                          << qPrintable(complaints.join("\n"));
    }
}

TEST(FolderCompareView, ARescanAfterChangesOnDiskShowsWhatAFreshScanShows)
{
    TempFolder trees;
    for (int i = 0; i < 30; ++i) {
        trees.write(QString("L/dir%1/same.txt").arg(i % 4), "same");
        trees.write(QString("R/dir%1/same.txt").arg(i % 4), "same");
        trees.write(QString("L/f%1.txt").arg(i), "left");
        trees.write(QString("R/f%1.txt").arg(i), i % 3 ? "left" : "rite");
    }
    trees.write("L/gone/x.txt", "x");
    trees.write("R/kind", "a file");
    QDir(trees.path()).mkpath("L/kind");
    RealScanWindow window(trees.filePath("L"), trees.filePath("R"));
    window.model().start();
    ASSERT_TRUE(window.scanned());
    const QModelIndex dir = window.view->tableModel()->indexOf("dir1");
    window.view->table()->expand(dir);

    // Changes of every kind: contents at the same size, a file removed, one added in a new
    // folder, a folder removed, a file turned into a folder, a one-sided folder made two-sided.
    trees.write("R/f1.txt", "LEFT");
    trees.write("R/f3.txt", "left");
    QFile::remove(trees.filePath("L/f4.txt"));
    trees.write("R/new/deep/n.txt", "n");
    QDir(trees.filePath("R/dir2")).removeRecursively();
    QFile::remove(trees.filePath("R/kind"));
    trees.write("R/kind/inside.txt", "i");
    trees.write("R/gone/x.txt", "x");
    window.model().rescan();
    ASSERT_TRUE(window.scanned());

    RealScanWindow fresh(trees.filePath("L"), trees.filePath("R"));
    fresh.model().start();
    ASSERT_TRUE(fresh.scanned());
    EXPECT_EQ(window.model().rows(), fresh.model().rows());
    EXPECT_EQ(window.model().summary(), fresh.model().summary());
    EXPECT_EQ(window.model().resolvedCount(), fresh.model().resolvedCount());
    EXPECT_EQ(window.model().totalPairs(), fresh.model().totalPairs());
    EXPECT_EQ(shown(*window.view->tableModel()), shown(*fresh.view->tableModel()));
    EXPECT_EQ(shown(*window.view->tableModel()), expectedRows(fresh.model().rows()));
    EXPECT_EQ(window.model().summary(), (RollupCounts {3, 1, 10, 0, 0}));
}

// Statuses of a stopped scan, whether still on their way or already taken and waiting for the
// next tick, never reach the tree of the scan that replaced it, even for paths both trees hold.
TEST(FolderCompareViewModel, AStoppedScansStatusesNeverReachTheNextScan)
{
    Fixture f;
    f.model->setFilter(FolderFilter::all);
    f.model->start();
    f.feed({treeEvent({entry("a", S::scanning), entry("b", S::scanning)}, 2)});
    ASSERT_TRUE(f.settle([&] { return f.model->tree() != nullptr; }));
    f.model->handle(resolved("a", S::modified)); // taken, waiting for the next tick
    EXPECT_EQ(f.model->pendingCount(), 1);
    ScanEventStream::Sink old = f.sink();
    f.feed({resolved("b", S::error)}); // on its way
    f.model->rescan();
    EXPECT_TRUE(old.isCancelled());
    EXPECT_EQ(f.model->pendingCount(), 0);
    ASSERT_EQ(f.sinks.size(), 2u);
    old.push(finished()); // the old scan's last words, after the stop
    old.end();

    f.feed({treeEvent({entry("a", S::scanning), entry("b", S::scanning)}, 2)});
    ASSERT_TRUE(f.settle([&] { return f.model->tree() != nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.model->isScanning());
    EXPECT_EQ(f.model->resolvedCount(), 0);
    EXPECT_EQ(f.model->tree()->node("a")->status, S::scanning);
    EXPECT_EQ(f.model->tree()->node("b")->status, S::scanning);
    f.feed({resolved("a", S::identical), resolved("b", S::identical), finished()});
    ASSERT_TRUE(f.settle([&] { return !f.model->isScanning(); }));
    EXPECT_EQ(f.model->resolvedCount(), 2);
    EXPECT_EQ(f.model->summary(), RollupCounts {});
    for (const FolderRow& row : f.model->rows())
        EXPECT_EQ(row.status, S::identical) << qPrintable(row.id);
}

// Closing the window (the view and its model go) while the scan still reports is safe: the scan
// is cancelled, what it still sends goes nowhere, and a real scan's threads end.
TEST(FolderCompareView, ClosingWhileAScanRunsIsSafe)
{
    {
        Fixture f;
        DiffSettings settings(f.folder.filePath("settings.json"), std::nullopt);
        FakeWorkspace workspace;
        auto view = std::make_unique<FolderCompareView>(*f.model, settings, workspace);
        view->show();
        f.model->start();
        f.feed({treeEvent({entry("a", S::scanning), entry("b", S::scanning)}, 2), resolved("a", S::modified)});
        ASSERT_TRUE(f.settle([&] { return f.model->tree() != nullptr; }));
        ScanEventStream::Sink sink = f.sink();
        f.feed({resolved("b", S::identical)}); // a wake-up queued for the model about to go
        view.reset();
        f.model.reset();
        EXPECT_TRUE(sink.isCancelled());
        sink.push(finished());
        sink.end();
        QCoreApplication::processEvents();
    }

    TempFolder trees;
    for (int i = 0; i < 200; ++i) {
        trees.write(QString("L/d%1/f%2.txt").arg(i % 10).arg(i), QByteArray(4096, 'x'));
        trees.write(QString("R/d%1/f%2.txt").arg(i % 10).arg(i), QByteArray(4096, 'x'));
    }
    auto window = std::make_unique<RealScanWindow>(trees.filePath("L"), trees.filePath("R"));
    window->model().start();
    window.reset(); // closed at once, the scan still walking or comparing
    EXPECT_TRUE(tavlon::workPool()->waitForDone(30000));
    QCoreApplication::processEvents();
}
