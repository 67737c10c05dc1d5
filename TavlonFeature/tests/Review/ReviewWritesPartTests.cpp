// The writes part of a review on its own, with only what its review hands it, against real git.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThreadPool>

#include "Review/HunkStagingContext.h"
#include "Review/ReviewWrites.h"
#include "TestSupport.h"
#include "ReviewPartTestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::drainPool;
using tavlon::testing::waitUntil;

namespace {

// The review a writes part stands in: what it selects, whether it writes, how often it rescans.
struct WritesHost {
    QString repository;
    bool canWrite = true;
    bool tornDown = false;
    std::optional<GitFileChange> selected;
    int rescans = 0;
    QList<ReviewWrites::Field> announced;

    std::unique_ptr<ReviewWrites> make()
    {
        ReviewWrites::Host host;
        host.repository = repository;
        host.canWrite = [this] { return canWrite; };
        host.selectedChange = [this] { return selected; };
        host.isTornDown = [this] { return tornDown; };
        host.forceRescan = [this] { ++rescans; };
        auto writes = std::make_unique<ReviewWrites>(std::move(host));
        QObject::connect(writes.get(), &ReviewWrites::changed, [this](ReviewWrites::Field field) { announced.append(field); });
        return writes;
    }
};

GitFileChange modifiedFile(const QString& path, std::optional<StagingState> staging)
{
    GitFileChange change;
    change.path = path;
    change.status = GitChangeStatus::modified;
    change.staging = staging;
    return change;
}

} // namespace

// The hunk staging is one object per file on screen: kept (and not announced) while the selection
// stays on the same file in the same staging, made again for another staging, dropped where the
// review can't write; a hunk staged through it rescans the review once.
TEST(ReviewWritesPart, HunkStagingIsKeptPerFileAndStagingAndRescansAfterAHunk)
{
    GitRepository repository;
    repository.write(QStringLiteral("a b.txt"), "1\n2\n3\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("a b.txt"), "1\ntwo\n3\n");
    WritesHost host { repository.path() };
    host.selected = modifiedFile(QStringLiteral("a b.txt"), StagingState::unstaged);
    const auto writes = host.make();

    writes->updateHunkStaging();
    HunkStagingContext* first = writes->hunkStaging();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->path(), QStringLiteral("a b.txt"));
    ASSERT_TRUE(waitUntil([&] { return first->unstagedHunks().size() == 1; }));
    host.announced.clear();
    writes->updateHunkStaging();
    EXPECT_EQ(writes->hunkStaging(), first);
    EXPECT_TRUE(host.announced.isEmpty());

    first->stage(first->unstagedHunks().front());
    ASSERT_TRUE(waitUntil([&] { return host.rescans == 1; }));
    EXPECT_TRUE(QString::fromUtf8(repository.git({ QStringLiteral("diff"), QStringLiteral("--cached") }))
                    .contains(QStringLiteral("+two")));

    host.selected = modifiedFile(QStringLiteral("a b.txt"), StagingState::staged);
    writes->updateHunkStaging();
    ASSERT_NE(writes->hunkStaging(), nullptr);
    EXPECT_EQ(writes->hunkStaging()->staging(), StagingState::staged);
    EXPECT_EQ(host.announced, QList { ReviewWrites::Field::hunkStaging });

    host.canWrite = false;
    writes->updateHunkStaging();
    EXPECT_EQ(writes->hunkStaging(), nullptr);
    drainPool();
}

// Why the index can't be written follows the repository, and only the newest check counts: a
// review that stopped writing clears it at once, and an answer arriving after the review was torn
// down is dropped.
TEST(ReviewWritesPart, TheRefusalReasonIsTheNewestChecksAndNoneAfterTearDown)
{
    GitRepository repository;
    repository.write(QStringLiteral("a.txt"), "a\n");
    const QString head = repository.commitAll(QStringLiteral("first"));
    WritesHost host { repository.path() };
    const auto writes = host.make();
    const QString sentence = QStringLiteral("A merge is in progress. Finish or abort it before staging.");

    repository.write(QStringLiteral(".git/MERGE_HEAD"), head.toUtf8() + "\n");
    writes->refreshWriteRefusalReason();
    ASSERT_TRUE(waitUntil([&] { return writes->writeRefusalReason() == sentence; }));

    // Two checks in flight across the merge's end: whichever finishes last, the newer one stands.
    writes->refreshWriteRefusalReason();
    QFile::remove(repository.path() + QStringLiteral("/.git/MERGE_HEAD"));
    writes->refreshWriteRefusalReason();
    drainPool();
    EXPECT_EQ(writes->writeRefusalReason(), std::nullopt);

    repository.write(QStringLiteral(".git/MERGE_HEAD"), head.toUtf8() + "\n");
    host.tornDown = true;
    writes->refreshWriteRefusalReason();
    drainPool();
    EXPECT_EQ(writes->writeRefusalReason(), std::nullopt);

    host.tornDown = false;
    writes->refreshWriteRefusalReason();
    ASSERT_TRUE(waitUntil([&] { return writes->writeRefusalReason() == sentence; }));
    host.canWrite = false;
    writes->refreshWriteRefusalReason();
    EXPECT_EQ(writes->writeRefusalReason(), std::nullopt);
}

