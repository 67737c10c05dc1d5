// The changed-file list of a review on its own, with only what its review hands it, over changes
// scanned from real git.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "Git/GitChangeScanner.h"
#include "Review/ReviewFileList.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;

namespace {

// The review a file list stands in: its changes and arrangement, and how often the list called
// back into it.
struct ListHost {
    QList<GitFileChange> changes;
    ReviewListMode mode = ReviewListMode::tree;
    int selectionStores = 0;
    int filterChanges = 0;
    int showFiles = 0;
    int leftConversation = 0;
    int rowsChanged = 0;
    QList<ReviewFileList::Field> announced;

    std::unique_ptr<ReviewFileList> make()
    {
        ReviewFileList::Host host;
        host.changes = [this]() -> const QList<GitFileChange>& { return changes; };
        host.listMode = [this] { return mode; };
        host.detailModel = [](const GitFileChange&) -> std::shared_ptr<FileDiffViewModel> { return nullptr; };
        host.selectionDidStore = [this] { ++selectionStores; };
        host.filterDidChange = [this] { ++filterChanges; };
        host.showFiles = [this] { ++showFiles; };
        host.leaveConversation = [this] { ++leftConversation; };
        auto list = std::make_unique<ReviewFileList>(std::move(host));
        QObject::connect(list.get(), &ReviewFileList::changed, [this](ReviewFileList::Field field) { announced.append(field); });
        QObject::connect(list.get(), &ReviewFileList::rowsChanged, [this] { ++rowsChanged; });
        return list;
    }
};

// Changes of a range scanned by the real scanner: a file with a space in a folder with a space, a
// non-ASCII folder and file, and a file renamed into a folder of its own.
GitChangeSet scanChanges(GitRepository& repository, ListHost& host)
{
    repository.write(QStringLiteral("docs/guides and notes/a b.txt"), "alpha\n");
    repository.write(QStringLiteral("docs/über/ü.txt"), "eins\n");
    repository.write(QStringLiteral("old.txt"), "kept\nlines\nhere\n");
    const QString base = repository.commitAll(QStringLiteral("base"));
    repository.write(QStringLiteral("docs/guides and notes/a b.txt"), "alpha two\n");
    repository.write(QStringLiteral("docs/über/ü.txt"), "zwei\n");
    repository.git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("old.txt") });
    repository.write(QStringLiteral("neu/new name.txt"), "kept\nlines\nhere\n");
    const QString head = repository.commitAll(QStringLiteral("head"));
    auto scanned = GitChangeScanner(repository.path()).scan(GitDiffScope::range(base, head));
    EXPECT_TRUE(scanned.has_value());
    if (!scanned)
        return {};
    host.changes = scanned->changes;
    return *scanned;
}

std::optional<GitFileChange> changeAt(const QList<GitFileChange>& changes, const QString& path)
{
    for (const GitFileChange& change : changes) {
        if (change.path == path)
            return change;
    }
    return std::nullopt;
}

QStringList changeIDs(const QList<GitFileChange>& changes)
{
    QStringList ids;
    for (const GitFileChange& change : changes)
        ids.append(change.id());
    return ids;
}

} // namespace

// Revealing the renamed change with every folder folded shows the files list, leaves the
// conversation, selects it and unfolds exactly the folders above its new path; every burst of
// list changes is announced once, after the event.
TEST(ReviewFileListPart, RevealUnfoldsOnlyTheFoldersAboveARenamedChange)
{
    GitRepository repository;
    ListHost host;
    const GitChangeSet scanned = scanChanges(repository, host);
    const std::optional<GitFileChange> renamed = changeAt(host.changes, QStringLiteral("neu/new name.txt"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->oldPath, QStringLiteral("old.txt"));
    const auto list = host.make();

    QSet<QString> folders;
    QHash<QString, QString> folderPaths;
    for (const ReviewRow& row : list->reviewRows().rows) {
        if (row.isDirectory()) {
            folders.insert(row.id);
            folderPaths.insert(row.id, row.path);
        }
    }
    ASSERT_GE(folders.size(), 2);
    for (const QString& id : std::as_const(folders))
        list->toggleDirectory(id);
    EXPECT_EQ(list->collapsedDirectories(), folders);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.rowsChanged, 1);
    for (const ReviewRow& row : list->reviewRows().rows)
        EXPECT_TRUE(row.isDirectory()) << row.id.toStdString(); // every file folded away

    host.announced.clear();
    list->reveal(*renamed);
    EXPECT_EQ(host.showFiles, 1);
    EXPECT_EQ(host.leftConversation, 1);
    EXPECT_EQ(host.selectionStores, 1);
    EXPECT_EQ(list->selectedID(), renamed->id());
    QSet<QString> stillFolded;
    for (const QString& id : std::as_const(folders)) {
        if (!renamed->path.startsWith(folderPaths.value(id) + QLatin1Char('/')))
            stillFolded.insert(id);
    }
    EXPECT_LT(stillFolded.size(), folders.size());
    EXPECT_EQ(list->collapsedDirectories(), stillFolded);
    EXPECT_EQ(host.announced,
        (QList<ReviewFileList::Field> { ReviewFileList::Field::selectedID, ReviewFileList::Field::collapsedDirectories }));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.rowsChanged, 2);
    QStringList shown;
    for (const ReviewRow& row : list->reviewRows().rows) {
        if (row.change)
            shown.append(row.change->id());
    }
    EXPECT_EQ(shown, QStringList { renamed->id() });
    scanned.removeMaterialization();
}

// A filter on a non-ASCII name keeps the selected change listed whatever it says, tells the host
// only when it changes, and the position counts the visible changes; without a filter a new
// selection leaves the rows as they are.
TEST(ReviewFileListPart, AFilterKeepsTheSelectionListedAndPositionCountsWhatIsVisible)
{
    GitRepository repository;
    ListHost host;
    host.mode = ReviewListMode::flat;
    const GitChangeSet scanned = scanChanges(repository, host);
    const std::optional<GitFileChange> spaced = changeAt(host.changes, QStringLiteral("docs/guides and notes/a b.txt"));
    const std::optional<GitFileChange> umlaut = changeAt(host.changes, QStringLiteral("docs/über/ü.txt"));
    ASSERT_TRUE(spaced && umlaut);
    const auto list = host.make();
    ASSERT_EQ(list->visibleChanges().size(), 3);

    list->selectChange(spaced->id());
    EXPECT_EQ(host.leftConversation, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.rowsChanged, 0); // no filter: the selection does not change the rows
    EXPECT_TRUE(list->selectionPosition().has_value());

    list->setFilter({ QStringLiteral("ÜBER"), std::nullopt });
    list->setFilter({ QStringLiteral("ÜBER"), std::nullopt });
    EXPECT_EQ(host.filterChanges, 1);
    const QStringList visible = changeIDs(list->visibleChanges());
    EXPECT_EQ(QSet<QString>(visible.begin(), visible.end()), (QSet<QString> { spaced->id(), umlaut->id() }));
    ASSERT_TRUE(list->selectionPosition().has_value());
    EXPECT_EQ(list->selectionPosition()->second, 2);

    // With the filter on, moving the selection away drops the old one from the list.
    list->selectChange(umlaut->id());
    EXPECT_EQ(changeIDs(list->visibleChanges()), QStringList { umlaut->id() });
    EXPECT_EQ(list->selectionPosition(), std::nullopt); // fewer than two
    list->selectChange(std::nullopt);
    EXPECT_EQ(host.leftConversation, 2); // clearing the selection stays in the conversation
    EXPECT_EQ(host.selectionStores, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.rowsChanged, 1);
    scanned.removeMaterialization();
}
