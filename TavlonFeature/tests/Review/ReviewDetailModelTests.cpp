// The review's detail comparisons and search texts: one cached model per change, configured for
// the review's source and scope, kept across scans, torn down once; texts read for the search.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "Comparison/FileDiffViewModel.h"
#include "Review/HunkStagingContext.h"
#include "Review/PairsReviewScanner.h"
#include "Syntax/LanguageChangeNotifier.h"
#include "Windows/DiffViewModelStore.h"
#include "ReviewTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing::review;
using tavlon::testing::GitRepository;
using tavlon::testing::TempFolder;

namespace {

// Starts the reading of the search texts and waits for its callback. The result is that of the
// wait, so callers wrap it in ASSERT_TRUE before they look at searchFileText().
bool prepared(GitReviewViewModel& model)
{
    bool done = false;
    model.loadSearchTexts([&] { done = true; });
    return waitUntil([&] { return done; });
}

} // namespace

// Reads the set-up of a comparison straight after it is made, without load(), so what is checked
// comes from the review's source and scope and not from file contents.
TEST(ReviewDetailModels, OneModelPerChangeConfiguredForTheReview)
{
    GitRepository repository;
    repository.write(QStringLiteral("a.txt"), "a\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("a.txt"), "b\n");
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    ASSERT_TRUE(f.scan());
    const GitFileChange change = model.changes().front();
    const auto detail = model.detailModel(change);
    EXPECT_EQ(model.detailModel(change), detail);
    // The copy keeps its path and differs in oldPath alone. A cache that looked at the path only
    // would hand back the first comparison here, with the wrong old side.
    GitFileChange renamed = change;
    renamed.oldPath = QStringLiteral("z.txt");
    EXPECT_NE(model.detailModel(renamed), detail);
    EXPECT_EQ(detail->state().kind(), ComparisonState::Kind::loading); // never loaded here
    EXPECT_FALSE(detail->didStartLoading());
    // The right side is the work tree's own file, yet a git review offers neither side for
    // editing. A pairs review differs, see APairsReviewEditsOnlyARealRightSide.
    EXPECT_FALSE(detail->editState(DiffPane::left).isEditable);
    EXPECT_FALSE(detail->editState(DiffPane::right).isEditable);
    EXPECT_EQ(detail->historyLocation(), (GitFileLocation { repository.path(), QStringLiteral("a.txt") }));
    EXPECT_EQ(detail->owningSessionID(), model.session().id);
    using Source = FileDiffViewModel::BlameSource;
    // The default scope sets HEAD against the work tree, so the left side is blamed at HEAD and
    // the right one as the working tree.
    EXPECT_EQ(detail->blameSources(),
        (FileDiffViewModel::SideBlameSources { Source::ofRevision(QStringLiteral("HEAD")), Source::workingTree() }));

    // Staged changes have the index on the right, which is no revision, so that side has no blame
    // to offer. The sources depend on the scope alone, and no scan is needed to read them.
    GitReviewViewModel& staged = f.openRepository(repository.path(), GitDiffScope::staged());
    EXPECT_EQ(staged.detailBlameSources(),
        (FileDiffViewModel::SideBlameSources { Source::ofRevision(QStringLiteral("HEAD")), Source::unavailable() }));
    // No tags v1 and v2 exist in this repository. The names are passed on as given, and without a
    // scan nothing here asks git to resolve them.
    GitReviewViewModel& range = f.openRepository(repository.path(), GitDiffScope::range("v1", "v2"));
    EXPECT_EQ(range.detailBlameSources(),
        (FileDiffViewModel::SideBlameSources { Source::ofRevision("v1"), Source::ofRevision("v2") }));
}

// Runs a commit range and a manifest of pairs through the same steps, because their sides come
// from different places: the range's from git, the pair's from a file on disk. Both must end with
// a language on the right document.
TEST(ReviewDetailModels, EveryKindOfReviewColoursItsComparisonsByLanguage)
{
    GitRepository repository;
    repository.write(QStringLiteral("src/tool.py"), "print(1)\n");
    const QString base = repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("src/tool.py"), "print(2)\n");
    const QString head = repository.commitAll(QStringLiteral("second"));
    ReviewFixture f;
    const QString right = f.folder.write(QStringLiteral("pairs/new.rs"), "fn main() {}\n");
    // The left file gone.rs is never written, so the pair has one real side. The language must
    // still be found for the right one.
    const QString manifestPath = f.folder.write(QStringLiteral("m/manifest.json"),
        QJsonDocument(QJsonObject { { "pairs",
                          QJsonArray { QJsonObject { { "left", f.folder.filePath("m/gone.rs") }, { "right", right } } } } })
            .toJson());

    struct Case {
        ComparisonRequest request;
        QString language;
    };
    for (const Case& test : { Case { ComparisonRequest::gitChanges(repository.path(), GitDiffScope::range(base, head)),
                                  QStringLiteral("python") },
             Case { ComparisonRequest::pairsReview(manifestPath), QStringLiteral("rust") } }) {
        GitReviewViewModel& model = f.open(test.request);
        ASSERT_TRUE(f.scan());
        ASSERT_EQ(model.changes().size(), 1);
        const auto detail = model.detailModel(model.changes().front());
        detail->load();
        ASSERT_TRUE(waitUntil([&] { return detail->state().kind() == ComparisonState::Kind::ready; }));
        // Both pointers are checked with ASSERT because the next line goes through them.
        ASSERT_TRUE(detail->rightDocument() && detail->rightDocument()->language);
        EXPECT_EQ(detail->rightDocument()->language->id(), test.language);
    }
}

TEST(ReviewDetailModels, APairsReviewEditsOnlyARealRightSide)
{
    ReviewFixture f;
    // The right file lies under lastingFolderBase() and not in the fixture's own folder, and the
    // test expects it to count as named by the user and to be editable.
    QTemporaryDir lasting(tavlon::testing::lastingFolderBase() + QStringLiteral("/review-XXXXXX"));
    const QString right = lasting.filePath(QStringLiteral("mine.txt"));
    {
        // The inner block ends the life of the QFile, which closes and flushes it, so the bytes
        // are on disk before the review reads them.
        QFile file(right);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine\n");
    }
    const QString path = f.folder.write(QStringLiteral("m/manifest.json"),
        QJsonDocument(QJsonObject { { "pairs",
                          QJsonArray { QJsonObject { { "left", f.folder.filePath("m/gone.txt") }, { "right", right } } } } })
            .toJson());
    GitReviewViewModel& model = f.open(ComparisonRequest::pairsReview(path));
    ASSERT_TRUE(f.scan());
    ASSERT_EQ(model.changes().size(), 1);
    const GitFileChange change = model.changes().front();
    // The left path names no file, so a placeholder stands in for it, while the right one is the
    // user's own. The edit states below follow this split: there is nothing real to write back to
    // on the left.
    EXPECT_EQ(model.detailOrigins(change), (SideOrigins { SideOrigin::placeholder, SideOrigin::userNamed }));
    const auto detail = model.detailModel(change);
    detail->load();
    ASSERT_TRUE(waitUntil([&] { return detail->state().kind() == ComparisonState::Kind::ready; }));
    EXPECT_FALSE(detail->editState(DiffPane::left).isEditable);
    EXPECT_TRUE(detail->editState(DiffPane::right).isEditable);
    // The pair belongs to no repository, so there is no file history to point at.
    EXPECT_EQ(detail->historyLocation(), std::nullopt);
}

// Unsaved edits of a pairs review are never reloaded over or dropped by a scan, and closing asks
// about them wherever their change went.
TEST(ReviewDetailModels, AScanNeverDropsUnsavedEdits)
{
    ReviewFixture f;
    // The repository path is only a name here. No scan is run, and the outcomes are handed to
    // applyScan() directly.
    GitReviewViewModel& model = f.openRepository(QStringLiteral("/work/repo"));
    model.applyScan(outcome({ change("a.txt"), change("b.txt") }));
    const auto edited = model.detailModel(change("b.txt"));
    // The clean comparison is the counterpart: it goes through the same scans as the edited one
    // and must be dropped where the other is kept.
    const auto clean = model.detailModel(change("a.txt"));
    edited->setPendingData(QByteArray("edited\n"), DiffPane::right);
    edited->setDirty(true, DiffPane::right);

    // The second list names the changes whose content was revised since the last scan. Both files
    // are in it, so the edited comparison would be reloaded if its edits did not hold that back.
    model.applyScan(outcome({ change("a.txt"), change("b.txt") }, { "a.txt", "b.txt" }));
    EXPECT_TRUE(edited->hasUnsavedEdits()); // not reloaded over
    // Neither file is listed any more. The clean comparison leaves the cache, the edited one stays
    // reachable by its id although no change refers to it.
    model.applyScan(outcome({ change("c.txt") }));
    EXPECT_EQ(model.cachedDetailModel(QStringLiteral("b.txt")), edited);
    EXPECT_EQ(model.cachedDetailModel(QStringLiteral("a.txt")), nullptr);
    EXPECT_EQ(model.modelsWithUnsavedEdits(), QList<std::shared_ptr<CachedFileModel>> { edited });
    // A failed scan brings an error in place of a list. It must not be taken for an empty list
    // that clears the edits away.
    model.applyScan(std::unexpected(GitReviewViewModel::ScanError { GitChangeScanError::notARepository() }));
    EXPECT_EQ(model.modelsWithUnsavedEdits(), QList<std::shared_ptr<CachedFileModel>> { edited });
}

// The window's cache tears a closed review down and then resets its details: every detail
// comparison is torn down exactly once.
TEST(ReviewDetailModels, PruningTheCacheTearsEveryDetailDown)
{
    ReviewFixture f;
    LanguageChangeNotifier languages;
    DiffViewModelStore cache(f.settings, {}, &languages);
    ModelFactories factories;
    // The cache makes its reviews through this factory. The test needs a real GitReviewViewModel,
    // and the cast below gets it back from the cache's more general type.
    factories.review = [](const ComparisonSession& session, DiffSettings& settings, SessionStore& store) {
        return std::make_shared<GitReviewViewModel>(session, settings, store);
    };
    cache.setFactories(factories);
    f.store.present(ComparisonRequest::gitChanges(QStringLiteral("/work/repo"), {}));
    auto review = std::dynamic_pointer_cast<GitReviewViewModel>(cache.reviewModel(*f.store.activeSession(), f.settings));
    ASSERT_TRUE(review);
    review->applyScan(outcome({ change("a.txt") }));
    // Holding this pointer keeps the comparison alive after the review lets go of it, so its state
    // can still be read below.
    const auto detail = review->detailModel(change("a.txt"));
    // With no session named to be kept, the review goes at once. Its comparisons follow later from
    // the event loop, which waitUntil() lets run, hence false first and true after the wait.
    cache.prune({});
    EXPECT_TRUE(review->isTornDown());
    EXPECT_FALSE(detail->isTornDown()); // after the current event
    ASSERT_TRUE(waitUntil([&] { return detail->isTornDown(); }));
    EXPECT_TRUE(review->detailModels().isEmpty());
    review->resetDetailModels(); // on an empty cache: nothing
}

TEST(ReviewDetailModels, SearchTextsAreRegularFilesUpToEightMebibytesAsLines)
{
    TempFolder folder;
    // Exactly the limit: 8 * 1024 * 1024 = 8388608 bytes without a line end. The reading closes
    // the last line, so the text has 8388609 characters. One byte more in the file and the result
    // is empty.
    const QByteArray exact(8 * 1024 * 1024, 'x');
    EXPECT_EQ(GitReviewViewModel::readSearchText(folder.write(QStringLiteral("exact"), exact)).size(),
        exact.size() + 1);
    EXPECT_EQ(GitReviewViewModel::readSearchText(folder.write(QStringLiteral("over"), exact + "y")), QString());
    // CR LF becomes LF, and the unfinished last line gets its line end, so that texts can be
    // searched line by line.
    EXPECT_EQ(GitReviewViewModel::readSearchText(folder.write(QStringLiteral("crlf"), "one\r\ntwo\r\nthree")),
        QStringLiteral("one\ntwo\nthree\n"));
    // The length is given because a plain C string would stop at the zero byte and leave just "a".
    // The zero byte is what makes the file count as binary.
    EXPECT_EQ(GitReviewViewModel::readSearchText(folder.write(QStringLiteral("binary"), QByteArray("a\0b", 3))),
        QString());
    EXPECT_EQ(GitReviewViewModel::readSearchText(folder.filePath(QStringLiteral("missing"))), QString());
    // A FIFO named by a manifest must not hang the reading.
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does here.
    // The reader has to find out that it is no regular file before such an open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(GitReviewViewModel::readSearchText(fifo), QString());
}

TEST(ReviewDetailModels, SearchFilesNumberTheDetailModelsAndFollowScans)
{
    ReviewFixture f;
    f.settings.setReviewListMode(ReviewListMode::flat);
    GitReviewViewModel& model = f.openRepository(QStringLiteral("/work/repo"));
    // Writes both sides as real files, since the repository path names nothing that could be read.
    // The URLs set here are where the search reads its texts from.
    const auto withText = [&](const QString& path, const QByteArray& left, const QByteArray& right) {
        GitFileChange made = change(path);
        made.leftURL = f.folder.write(QStringLiteral("old/") + path, left);
        made.rightURL = f.folder.write(QStringLiteral("new/") + path, right);
        return made;
    };
    const GitFileChange a = withText("src/a.txt", "alpha\n", "alpha two\n");
    const GitFileChange b = withText("src/b.txt", "", "beta\n");
    // The folder "srcx" begins with the letters of "src" without lying in it, which the folder
    // counts below rely on.
    const GitFileChange c = withText("srcx/c.txt", "gamma\n", "gamma\n");
    model.applyScan(outcome({ a, b, c }));
    // Called for its effect: the comparison now exists before any file has a number. Preparing the
    // search must number it afterwards, not just those made later.
    model.detailModel(c);
    EXPECT_EQ(model.detailSearchFile(c.id()), -1); // made before any search

    ASSERT_TRUE(prepared(model));
    EXPECT_EQ(model.detailSearchFile(c.id()), 2);
    EXPECT_EQ(model.searchFileIndex(b), 1);
    EXPECT_EQ(model.searchFileText().value(a.id()), (GitReviewViewModel::SearchFileText { "alpha\n", "alpha two\n" }));
    const QList<GitReviewViewModel::SearchSource> sources = model.searchSources();
    // The sources run by file, left before right: a left, a right, b right, c left, c right. So
    // index 2 is the right side of file 1.
    ASSERT_EQ(sources.size(), 5); // b's empty left side gives no source
    EXPECT_EQ(sources[2], (GitReviewViewModel::SearchSource { 1, DiffPane::right, "B", "beta\n" }));

    // Each pair is a file number and its count of matches: a has 2, b has 1, c has 4. The folder
    // "src" adds up a and b to 3; a plain prefix test would take in c as well and give 7.
    model.setSearchResults(true, { { 0, 2 }, { 1, 1 }, { 2, 4 } });
    EXPECT_EQ(model.searchMatchCount(b), 1);
    EXPECT_EQ(model.searchMatchCount(QStringLiteral("src")), 3); // "src/…", never "srcx"
    EXPECT_EQ(model.searchMatchCount(QStringLiteral("srcx")), 4);
    // The flag is false now and b is missing from the results. It then has no count at all, which
    // is not the same as a count of zero.
    model.setSearchResults(false, { { 0, 2 } });
    EXPECT_EQ(model.searchMatchCount(b), std::nullopt);

    // A revised change reloads and is read again; a vanished one keeps neither model nor text.
    const auto detailA = model.detailModel(a);
    // The file is rewritten in place under the same URL, so the change itself looks the same as
    // before. The id in the second list of the outcome is what marks the text as stale.
    f.folder.write(QStringLiteral("new/src/a.txt"), "alpha three\n");
    model.applyScan(outcome({ a, b }, { a.id() }));
    EXPECT_FALSE(model.searchFileText().contains(a.id()));
    EXPECT_FALSE(model.searchFileText().contains(c.id()));
    EXPECT_EQ(model.cachedDetailModel(c.id()), nullptr);
    // The revised change keeps the very same comparison, so a view that holds it stays valid,
    // while its search text is dropped until the next preparation.
    EXPECT_EQ(model.cachedDetailModel(a.id()), detailA);
    ASSERT_TRUE(prepared(model));
    EXPECT_EQ(model.searchFileText().value(a.id()).right, QStringLiteral("alpha three\n"));

    // Revealing a hit selects its change and asks its comparison for the line.
    model.revealSearchHit(1, DiffPane::right, 0);
    // File number 1 still means b: after the rescan the list is a, b.
    EXPECT_EQ(model.selectedID(), b.id());
    EXPECT_EQ(model.detailModel(b)->pendingCommentReveal(), (FileDiffViewModel::PendingReveal { 0, DiffPane::right }));
}

namespace {

// Starts the comparison and waits until it is ready. One that ends in another state never meets
// the condition, so the wait fails and the caller's ASSERT_TRUE stops the test.
bool loaded(const std::shared_ptr<FileDiffViewModel>& detail)
{
    detail->load();
    return waitUntil([&] { return detail->state().kind() == ComparisonState::Kind::ready; });
}

} // namespace

// A scope switch drops the comparisons made for the old scope: the change's comparison in the
// index scope shows the index version and offers no working-tree blame for it.
TEST(ReviewDetailModels, ASwitchOfScopeMakesEveryComparisonAnew)
{
    GitRepository repository;
    repository.write(QStringLiteral("a.txt"), "one\n");
    repository.write(QStringLiteral("b.txt"), "bee\n");
    repository.commitAll(QStringLiteral("first"));
    // Leaves three versions of a.txt: "one" in HEAD, "staged" in the index, "working" in the work
    // tree. The text of a side thus tells which version it shows. b.txt differs in the work tree
    // alone and must vanish from the staged scope.
    repository.write(QStringLiteral("a.txt"), "staged\n");
    repository.git({ QStringLiteral("add"), QStringLiteral("a.txt") });
    repository.write(QStringLiteral("a.txt"), "working\n");
    repository.write(QStringLiteral("b.txt"), "bee, unstaged\n");
    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    ASSERT_TRUE(f.scan());
    ASSERT_EQ(ids(model.changes()), (QStringList { "a.txt", "b.txt" }));
    using Source = FileDiffViewModel::BlameSource;
    // Kept until the end of the test, so its memory cannot be used again and the later check that
    // the new comparison is another object means something.
    const auto working = model.detailModel(model.changes().front());
    ASSERT_TRUE(loaded(working));
    EXPECT_EQ(working->rightDocument()->text, "working\n");
    EXPECT_EQ(working->blameSources().right, Source::workingTree());
    // The texts are read before the switch so that there is something for it to drop.
    ASSERT_TRUE(prepared(model));
    EXPECT_EQ(model.searchFileText().value(QStringLiteral("a.txt")).right, QStringLiteral("working\n"));

    model.switchScope(GitDiffScope::staged());
    // Checked before settle(), so the old scope's comparisons and texts have to go with the switch
    // itself and not with the scan that follows. Otherwise a view could show the old sides under
    // the new scope.
    EXPECT_TRUE(model.detailModels().isEmpty());
    EXPECT_TRUE(model.searchFileText().isEmpty());
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(ids(model.changes()), (QStringList { "a.txt" }));
    const auto index = model.detailModel(model.changes().front());
    EXPECT_NE(index, working);
    EXPECT_EQ(index->blameSources(),
        (FileDiffViewModel::SideBlameSources { Source::ofRevision(QStringLiteral("HEAD")), Source::unavailable() }));
    ASSERT_TRUE(loaded(index));
    EXPECT_EQ(index->leftDocument()->text, "one\n");
    EXPECT_EQ(index->rightDocument()->text, "staged\n");
    ASSERT_TRUE(prepared(model));
    EXPECT_EQ(model.searchFileText().value(QStringLiteral("a.txt")).right, QStringLiteral("staged\n"));

    // And back: the working tree's own comparison again.
    model.switchScope(GitDiffScope::workingTree());
    // The switch has started its own scan; settle() waits for it where a call of scan() would ask
    // for another.
    ASSERT_TRUE(f.settle());
    const auto back = model.detailModel(model.changes().front());
    EXPECT_EQ(back->blameSources().right, Source::workingTree());
    ASSERT_TRUE(loaded(back));
    EXPECT_EQ(back->rightDocument()->text, "working\n");
}

// A checkout with CR LF line ends (core.autocrlf): the comparison marks the lines "git diff" marks.
TEST(ReviewDetailModels, ACrLfCheckoutMarksTheLinesGitDiffMarks)
{
    GitRepository repository;
    // With this setting git stores LF in its commits and writes CR LF on checkout, so the two
    // sides of the comparison have different line ends throughout.
    repository.git({ QStringLiteral("config"), QStringLiteral("core.autocrlf"), QStringLiteral("true") });
    QByteArray text;
    for (int line = 1; line <= 20; ++line)
        text += "line " + QByteArray::number(line) + "\n";
    repository.write(QStringLiteral("notes.txt"), text);
    repository.commitAll(QStringLiteral("first"));
    // The file is removed so that git writes it anew, this time with CR LF. What was written above
    // still had LF.
    QFile::remove(repository.path() + QStringLiteral("/notes.txt"));
    repository.git({ QStringLiteral("checkout"), QStringLiteral("--"), QStringLiteral("notes.txt") });
    QByteArray edited = repository.git({ QStringLiteral("show"), QStringLiteral("HEAD:notes.txt") });
    edited.replace("line 7\n", "line seven\n");
    edited.replace("\n", "\r\n");
    repository.write(QStringLiteral("notes.txt"), edited);
    // Makes sure of the premise: git itself sees one line added and one removed. Comparing the raw
    // bytes of the lines would mark all 20.
    ASSERT_EQ(repository.git({ QStringLiteral("diff"), QStringLiteral("--numstat") }), "1\t1\tnotes.txt\n");

    ReviewFixture f;
    GitReviewViewModel& model = f.openRepository(repository.path());
    ASSERT_TRUE(f.scan());
    ASSERT_EQ(model.changes().size(), 1);
    const auto detail = model.detailModel(model.changes().front());
    ASSERT_TRUE(loaded(detail));
    EXPECT_EQ(detail->changeBlockCount(), 1);
    EXPECT_EQ(detail->addedLineCount(), 1);
    EXPECT_EQ(detail->removedLineCount(), 1);
}

// Every git front end checks that git runs before its command; the answer is asked of git once per
// run of the application, however many comparisons a review opens.
TEST(ReviewDetailModels, GitIsAskedForItsVersionOnce)
{
    GitRepository repository;
    for (const char* name : { "a.txt", "b.txt", "c.txt" })
        repository.write(QString::fromLatin1(name), "one\ntwo\n");
    repository.commitAll(QStringLiteral("first"));
    // Changes the second line in each file, which gives each one a hunk to stage and lines to
    // blame.
    for (const char* name : { "a.txt", "b.txt", "c.txt" })
        repository.write(QString::fromLatin1(name), "one\nthree\n");

    // A git on the search path that writes down every command and runs the real one.
    const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
    ASSERT_FALSE(realGit.isEmpty());
    TempFolder bin;
    const QString log = bin.filePath(QStringLiteral("commands.log"));
    // The arguments are logged joined on one line, so that lines can be counted as commands. They
    // are passed on through "$@", which keeps each one whole, and exec leaves output and exit
    // status to the real git.
    const QString wrapper = bin.write(QStringLiteral("git"),
        "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(log) + "'\nexec '" + QFile::encodeName(realGit)
            + "' \"$@\"\n");
    // Without the execute bit the search path would pass over the script and the real git would
    // run unlogged.
    ASSERT_EQ(::chmod(QFile::encodeName(wrapper).constData(), 0755), 0);
    // The wrapper's folder goes in front of the old path. The real git had to be looked up before
    // this line: found afterwards, it would be the wrapper, which would then run itself without
    // end.
    tavlon::testing::ScopedEnvironment path("PATH", QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));

    ReviewFixture f;
    f.settings.setShowsBlame(true);
    GitReviewViewModel& model = f.openRepository(repository.path());
    ASSERT_TRUE(f.scan());
    ASSERT_EQ(model.changes().size(), 3);
    // Each file as a user looks at it: selected (its hunks are read for staging), compared, blamed.
    for (const GitFileChange& change : model.changes()) {
        model.selectChange(change.id());
        // The hunks are read in the background, so the staging context may be missing or still
        // empty right after the selection.
        ASSERT_TRUE(waitUntil([&] { return model.hunkStaging() && !model.hunkStaging()->unstagedHunks().isEmpty(); }));
        const auto detail = model.detailModel(change);
        ASSERT_TRUE(loaded(detail));
        detail->loadBlame();
        ASSERT_TRUE(waitUntil([&] { return detail->leftBlame() && detail->rightBlame() && !detail->isLoadingBlame(); }));
    }
    // A second scan after the comparisons adds another round of git commands that must not ask for
    // the version again.
    ASSERT_TRUE(f.scan(true));
    const QList<QByteArray> commands = bin.read(QStringLiteral("commands.log")).split('\n');
    // The split leaves an empty piece after the last line end, so more than five pieces mean at
    // least five commands. This shows that the wrapper was really in use.
    EXPECT_GT(commands.size(), 5);
    EXPECT_EQ(commands.count("--version"), 1) << bin.read(QStringLiteral("commands.log")).toStdString();
}

// A change still listed under the same name can come back from a scan with other sides: a deleted
// file whose name is now a folder has its old side written elsewhere, and a file deleted after it
// was modified has no new side any more. Its comparison shows the change as listed now: the
// sides' files and what each side is.
TEST(ReviewDetailModels, AChangeListedAgainWithOtherSidesIsComparedAnew)
{
    struct Case {
        const char* name;
        const char* before; // the work tree's "d" at the first scan; none: deleted
        // Changes the work tree between the two scans.
        std::function<void(const GitRepository&)> then;
    };
    const std::vector<Case> cases {
        { "deleted, then a folder of that name", nullptr,
            [](const GitRepository& repository) { repository.write(QStringLiteral("d/x.txt"), "x\n"); } },
        { "modified, then deleted", "new\n",
            [](const GitRepository& repository) { QFile::remove(repository.path() + QStringLiteral("/d")); } },
    };
    for (const Case& test : cases) {
        // Names the case in a failure message, since both run through the same lines.
        SCOPED_TRACE(test.name);
        GitRepository repository;
        repository.write(QStringLiteral("d"), "old\n");
        repository.commitAll(QStringLiteral("first"));
        if (test.before)
            repository.write(QStringLiteral("d"), test.before);
        else
            QFile::remove(repository.path() + QStringLiteral("/d"));
        ReviewFixture f;
        GitReviewViewModel& model = f.openRepository(repository.path());
        ASSERT_TRUE(f.scan());
        ASSERT_EQ(ids(model.changes()), QStringList { "d" });
        // Loads the comparison of the first listing, so that a cached one with the old sides
        // exists when the second scan comes.
        ASSERT_TRUE(loaded(model.detailModel(model.changes().front())));

        test.then(repository);
        ASSERT_TRUE(f.scan(true));
        // The second scan may list more than "d", such as the new d/x.txt, so the change is looked
        // up by its id and not taken from the front.
        const auto listed = std::ranges::find_if(model.changes(), [](const GitFileChange& c) { return c.id() == "d"; });
        ASSERT_NE(listed, model.changes().end());
        const auto detail = model.detailModel(*listed);
        // Compared with the change as listed now and not with fixed paths, because the sides'
        // files differ from case to case. A comparison kept from the first scan would still point
        // at the earlier ones.
        EXPECT_EQ(detail->leftURL(), listed->leftURL);
        EXPECT_EQ(detail->rightURL(), listed->rightURL);
        EXPECT_EQ(detail->shownOrigins(), model.detailOrigins(*listed));
        ASSERT_TRUE(loaded(detail));
        EXPECT_EQ(detail->leftDocument()->text, "old\n");
        EXPECT_TRUE(detail->rightDocument()->text.trimmed().isEmpty()); // the deleted file has no new side
    }
}
