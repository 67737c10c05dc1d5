// The commit list of a range review on its own, with only what its review hands it, against real
// git.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>

#include "Review/ReviewCommits.h"
#include "TestSupport.h"
#include "ReviewPartTestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::drainPool;
using tavlon::testing::waitUntil;

namespace {

// The review a commit list stands in: its scope (which may change under a read) and what it opens.
struct CommitsHost {
    QString repository;
    GitDiffScope scope;
    bool tornDown = false;
    QList<std::pair<ComparisonRequest, ComparisonLabels>> opened;

    std::unique_ptr<ReviewCommits> make()
    {
        ReviewCommits::Host host;
        host.repository = repository;
        host.scope = [this] { return scope; };
        host.isTornDown = [this] { return tornDown; };
        host.open = [this](const ComparisonRequest& request, const ComparisonLabels& labels) {
            opened.append({ request, labels });
        };
        return std::make_unique<ReviewCommits>(std::move(host));
    }
};

} // namespace

// The range's summary read for a scope the review has left is dropped: the count shown is the
// current range's, whichever read finishes last.
TEST(ReviewCommitsPart, ASummaryOfARangeLeftBehindIsDropped)
{
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "0\n");
    const QString base = repository.commitAll(QStringLiteral("base"));
    QString middle;
    for (int i = 1; i <= 3; ++i) {
        repository.write(QStringLiteral("f.txt"), QByteArray::number(i) + "\n");
        const QString made = repository.commitAll(QStringLiteral("change %1").arg(i));
        if (i == 1)
            middle = made;
    }
    CommitsHost host { repository.path(), GitDiffScope::range(base, QStringLiteral("HEAD")) };
    const auto commits = host.make();

    commits->loadCommits();
    host.scope = GitDiffScope::range(middle, QStringLiteral("HEAD")); // switched before anything arrived
    drainPool();
    EXPECT_EQ(commits->commitRange(), std::nullopt);

    commits->loadCommits();
    ASSERT_TRUE(waitUntil([&] { return commits->commitRange().has_value() && !commits->isLoadingCommits(); }));
    EXPECT_EQ(commits->commitRange()->count, 2);
    ASSERT_EQ(commits->commits().size(), 2);
    EXPECT_EQ(commits->selectedCommitSHA(), commits->commits().front().sha);

    // A torn-down review reads nothing more.
    host.tornDown = true;
    commits->selectCommit(commits->commits().back().sha);
    drainPool();
    EXPECT_EQ(commits->commitFiles(), std::nullopt);
}

// Opening a commit reviews it against its first parent, a root commit against the empty tree,
// under the commit's short hash and subject.
TEST(ReviewCommitsPart, OpeningACommitReviewsItAgainstItsParentOrTheEmptyTree)
{
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "0\n");
    const QString root = repository.commitAll(QStringLiteral("Root – première"));
    repository.write(QStringLiteral("f.txt"), "1\n");
    const QString child = repository.commitAll(QStringLiteral("child"));
    CommitsHost host { repository.path(), GitDiffScope::range(root, child) };
    const auto commits = host.make();
    commits->loadCommits();
    ASSERT_TRUE(waitUntil([&] { return commits->commits().size() == 1 && !commits->isLoadingCommits(); }));

    GitCommit rootCommit = commits->commits().front();
    commits->openChangeset(rootCommit);
    rootCommit.sha = root;
    rootCommit.shortSHA = root.left(8);
    rootCommit.subject = QStringLiteral("Root – première");
    rootCommit.parents = {};
    commits->openChangeset(rootCommit);

    ASSERT_EQ(host.opened.size(), 2);
    EXPECT_EQ(host.opened[0].first, ComparisonRequest::gitChanges(repository.path(), GitDiffScope::range(root, child)));
    EXPECT_EQ(host.opened[1].first,
        ComparisonRequest::gitChanges(repository.path(),
            GitDiffScope::range(QString::fromLatin1(GitCommit::emptyTreeSHA), root)));
    EXPECT_EQ(host.opened[1].second.title, root.left(8) + QStringLiteral(" \u2014 Root – première"));
    drainPool();
}
