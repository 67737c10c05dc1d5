// The detail part of a review on its own, with only what its review hands it: comparisons and
// search texts of changes scanned from real git.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>

#include "Comparison/FileDiffViewModel.h"
#include "Git/GitChangeScanner.h"
#include "Review/ReviewDetail.h"
#include "Settings/DiffSettings.h"
#include "TestSupport.h"
#include "ReviewPartTestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::TempFolder;
using tavlon::testing::drainPool;
using tavlon::testing::waitUntil;

namespace {

// The review a detail part stands in: its scope (which may change), its listed changes, what it
// reveals and which commits it opens.
struct DetailHost {
    TempFolder folder;
    DiffSettings settings { folder.filePath(QStringLiteral("settings.json")), std::nullopt };
    QString repository;
    GitDiffScope scope;
    QList<GitFileChange> changes;
    std::optional<QString> selected;
    QStringList revealed;
    QStringList openedCommits;

    std::unique_ptr<ReviewDetail> make()
    {
        ReviewDetail::Host host;
        host.settings = &settings;
        host.reviewSessionID = QUuid::createUuid();
        host.repository = repository;
        host.sessionLabels = ComparisonLabels::make(QStringLiteral("base"), QStringLiteral("head"), std::nullopt);
        host.scope = [this] { return scope; };
        host.manifestLabels = [] { return ComparisonLabels(); };
        host.changes = [this]() -> const QList<GitFileChange>& { return changes; };
        host.visibleChanges = [this]() -> const QList<GitFileChange>& { return changes; };
        host.selectedID = [this] { return selected; };
        host.reveal = [this](const GitFileChange& change) {
            revealed.append(change.id());
            selected = change.id();
        };
        host.openChangeset = [this](const GitCommit& commit) { openedCommits.append(commit.sha); };
        return std::make_unique<ReviewDetail>(std::move(host));
    }
};

// A commit range with a modified file named with a space, a non-ASCII one and a rename, scanned
// with the real scanner into `host.changes`.
GitChangeSet scanRange(GitRepository& repository, DetailHost& host)
{
    repository.write(QStringLiteral("a b.txt"), "alpha\n");
    repository.write(QStringLiteral("über.txt"), "eins\n");
    repository.write(QStringLiteral("old name.txt"), "kept\nlines\nhere\n");
    const QString base = repository.commitAll(QStringLiteral("base"));
    repository.write(QStringLiteral("a b.txt"), "alpha two\n");
    repository.write(QStringLiteral("über.txt"), "zwei\n");
    repository.git({ QStringLiteral("mv"), QStringLiteral("old name.txt"), QStringLiteral("new name.txt") });
    const QString head = repository.commitAll(QStringLiteral("head"));
    host.repository = repository.path();
    host.scope = GitDiffScope::range(base, head);
    auto scanned = GitChangeScanner(repository.path()).scan(host.scope);
    EXPECT_TRUE(scanned.has_value());
    if (!scanned)
        return {};
    host.changes = scanned->changes;
    return *scanned;
}

const GitFileChange* findChange(const QList<GitFileChange>& changes, const QString& path)
{
    for (const GitFileChange& change : changes) {
        if (change.path == path)
            return &change;
    }
    return nullptr;
}

} // namespace

// Each change gets one comparison, made with the review's scope at the time it is asked for and
// the file's new path for its history; the search reads both scanned sides of awkward names, and
// revealing a hit shows its change first. "Open Changeset" reaches the review while the part
// lives; a comparison that outlives it opens nothing.
TEST(ReviewDetailPart, ComparisonsAndSearchTextsOfScannedChanges)
{
    GitRepository repository;
    DetailHost host;
    const GitChangeSet scanned = scanRange(repository, host);
    ASSERT_EQ(host.changes.size(), 3);
    const GitFileChange* renamed = findChange(host.changes, QStringLiteral("new name.txt"));
    const GitFileChange* umlaut = findChange(host.changes, QStringLiteral("über.txt"));
    const GitFileChange* spaced = findChange(host.changes, QStringLiteral("a b.txt"));
    ASSERT_TRUE(renamed && umlaut && spaced);
    EXPECT_EQ(renamed->oldPath, QStringLiteral("old name.txt"));
    auto detail = host.make();
    int announced = 0;
    QObject::connect(detail.get(), &ReviewDetail::changed, [&](ReviewDetail::Field field) {
        if (field == ReviewDetail::Field::detailModels)
            ++announced;
    });

    const auto comparison = detail->detailModel(*renamed);
    EXPECT_EQ(detail->detailModel(*renamed), comparison);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(comparison->historyLocation(), (GitFileLocation { repository.path(), QStringLiteral("new name.txt") }));
    EXPECT_EQ(comparison->blameSources().right, FileDiffViewModel::BlameSource::ofRevision(host.scope.head));
    host.scope = GitDiffScope::staged();
    EXPECT_EQ(detail->detailModel(*umlaut)->blameSources(),
        (FileDiffViewModel::SideBlameSources {
            FileDiffViewModel::BlameSource::ofRevision(QStringLiteral("HEAD")),
            FileDiffViewModel::BlameSource::unavailable() }));

    bool done = false;
    detail->loadSearchTexts([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(detail->searchFileText().value(umlaut->id()),
        (ReviewDetail::SearchFileText { QStringLiteral("eins\n"), QStringLiteral("zwei\n") }));
    EXPECT_EQ(detail->searchFileText().value(renamed->id()),
        (ReviewDetail::SearchFileText { QStringLiteral("kept\nlines\nhere\n"), QStringLiteral("kept\nlines\nhere\n") }));
    const int spacedFile = *detail->searchFileIndex(*spaced);
    detail->revealSearchHit(spacedFile, DiffPane::right, 0);
    EXPECT_EQ(host.revealed, QStringList { spaced->id() });
    detail->revealSearchHit(spacedFile, DiffPane::left, 0); // already shown: not revealed again
    EXPECT_EQ(host.revealed.size(), 1);
    EXPECT_EQ(detail->detailSearchFile(spaced->id()), spacedFile);

    GitCommit commit;
    commit.sha = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    comparison->onOpenCommit(commit);
    EXPECT_EQ(host.openedCommits.size(), 1);
    EXPECT_TRUE(detail->tearDownModels());
    EXPECT_FALSE(detail->tearDownModels());
    EXPECT_TRUE(detail->detailModels().isEmpty());
    detail.reset();
    comparison->onOpenCommit(commit); // the review's detail is gone
    EXPECT_EQ(host.openedCommits.size(), 1);
    scanned.removeMaterialization();
}

// A file that became a folder (or the other way round) has its side written under a numbered
// name beside the folder ("nginx (2).conf"); its comparison still takes the language of the
// path's own name, as a comparison of the file itself does.
TEST(ReviewDetailPart, SidesWrittenUnderNumberedNamesKeepTheLanguageOfTheirPath)
{
    GitRepository repository;
    DetailHost host;
    struct Case {
        const char* path;
        const char* language;
    };
    const Case cases[] = {
        { "nginx.conf", "nginx" },
        { "Makefile", "makefile" },
        { "conf/.bashrc", "shell" },
        { "CMakeLists.txt", "cmake" },
        { "lib/main.c", "c" },
    };
    for (const Case& c : cases)
        repository.write(QString::fromUtf8(c.path), "one\n");
    const QString base = repository.commitAll(QStringLiteral("files"));
    for (const Case& c : cases) {
        repository.git({ QStringLiteral("rm"), QStringLiteral("-q"), QString::fromUtf8(c.path) });
        repository.write(QString::fromUtf8(c.path) + QStringLiteral("/inside.txt"), "now a folder\n");
    }
    const QString head = repository.commitAll(QStringLiteral("folders"));
    host.repository = repository.path();
    host.scope = GitDiffScope::range(base, head);
    auto scanned = GitChangeScanner(repository.path()).scan(host.scope);
    ASSERT_TRUE(scanned.has_value());
    host.changes = scanned->changes;
    auto detail = host.make();
    for (const Case& c : cases) {
        const GitFileChange* change = findChange(host.changes, QString::fromUtf8(c.path));
        ASSERT_TRUE(change) << c.path;
        EXPECT_NE(QFileInfo(change->leftURL).fileName(), QFileInfo(QString::fromUtf8(c.path)).fileName())
            << "written under a numbered name: " << change->leftURL.toStdString();
        const auto comparison = detail->detailModel(*change);
        comparison->startIfNeeded();
        ASSERT_TRUE(waitUntil([&] { return comparison->state() == ComparisonState::ready() && !comparison->isLoading(); }))
            << c.path;
        ASSERT_TRUE(comparison->documentLanguage()) << c.path;
        EXPECT_EQ(comparison->documentLanguage()->identifier, QString::fromUtf8(c.language)) << c.path;
        // A refresh by name finds the same language: nothing to load again.
        comparison->refreshLanguage();
        EXPECT_FALSE(comparison->isLoading()) << c.path;
    }
    EXPECT_TRUE(detail->tearDownModels());
    scanned->removeMaterialization();
}

// Texts still being read when the part goes away are dropped, and the caller still hears that
// the reading ended.
TEST(ReviewDetailPart, TextsArrivingAfterThePartWentAwayAreDropped)
{
    GitRepository repository;
    DetailHost host;
    const GitChangeSet scanned = scanRange(repository, host);
    auto detail = host.make();
    bool done = false;
    detail->loadSearchTexts([&] { done = true; });
    detail.reset();
    drainPool();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    scanned.removeMaterialization();
}
