/*
 * Sends job tickets through the router into real session stores and checks, mode by mode, which
 * comparison opens, what is remembered in the recents and which outcome comes back: waiting on a
 * session, finished or failed. The fixture's stores share one recents list, so a second store can
 * play another window. Merge tickets pass through the merge input store first, which copies their
 * files below the fixture's Caches folder. Patch tickets need a function that turns a patch into a
 * review manifest; a fake takes its place and lets the test decide when the reading ends.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <optional>
#include <ostream>

#include <sys/stat.h>

#include "Jobs/ExternalJobRouter.h"
#include "Jobs/MergeInputStore.h"
#include "Review/PairsReviewScanner.h"
#include "Review/PatchReview.h"
#include "Sessions/SessionStore.h"
#include "Settings/UserDefaults.h"
#include "Support/ApplicationFolders.h"
#include "TestSupport.h"

namespace tavlon {

// Readable failure messages for outcomes.
static void PrintTo(const ExternalJobRouter::Waiting& outcome, std::ostream* out)
{
    *out << "waiting " << outcome.sessionID.toString().toStdString();
}
// GoogleTest finds these printers by argument-dependent lookup, so they have to stay in the
// namespace of the outcome types.
static void PrintTo(const ExternalJobRouter::Finished& outcome, std::ostream* out)
{
    *out << "finished " << JobResult::toString(outcome.status).toStdString();
}
static void PrintTo(const ExternalJobRouter::Failed& outcome, std::ostream* out)
{
    *out << "failed " << JobResult::toString(outcome.status).toStdString();
}

} // namespace tavlon

using namespace tavlon;
using tavlon::testing::TempFolder;
using Mode = JobTicket::Mode;
using Role = JobTicket::Role;
using Router = ExternalJobRouter;

namespace {

// The map runs from path to role, so a path can hold just one role, and naming it twice leaves a
// single entry. Each call makes a new id, which tells two merges of the same files apart.
JobTicket ticket(Mode mode, const QMap<QString, Role>& roles, bool wait = false)
{
    JobTicket result;
    result.id = QUuid::createUuid();
    result.mode = mode;
    result.roles = roles;
    result.wait = wait;
    result.createdAt = QDateTime::currentDateTimeUtc();
    return result;
}

// Records what the review layer was asked and answers with a manifest path or an error; the
// reading it stands for ends when the test says.
struct FakePatchReview {
    // Either the manifest path the router is to open or the error that makes the ticket fail.
    std::expected<QString, QString> answer;
    int calls = 0;
    QString path;
    std::optional<QString> source;
    QUuid id;
    // The router's callback, kept so that a test can end the reading itself, with true for success
    // and false for failure.
    std::function<void(bool)> finished;

    Router::PatchMaterializer materializer()
    {
        // The function holds a pointer to this fake, which must therefore outlive every call. The
        // count adds up over calls, while the other fields keep just the latest one's values.
        return [this](const QString& p, const std::optional<QString>& s, const QUuid& i, std::function<void(bool)> f) {
            ++calls;
            path = p;
            source = s;
            id = i;
            finished = std::move(f);
            return answer;
        };
    }
};

class JobRouterTest : public ::testing::Test {
protected:
    std::unique_ptr<SessionStore> makeStore()
    {
        // Each store made here gets the same recents list and the same History folder, so what one
        // store records shows up in recents_ whichever store did it.
        return std::make_unique<SessionStore>(recents_, HistoryStore(folder_.filePath("History")));
    }
    // Dereferences without a check, so a tab must be open. The copy stays as it was when later
    // tickets change the active tab.
    ComparisonSession activeSession() const { return *store_->activeSession(); }
    QList<ComparisonRequest> recentRequests() const
    {
        QList<ComparisonRequest> result;
        for (const RecentComparison& recent : recents_->items())
            result.append(recent.request);
        return result;
    }

    // The order of these members matters: the settings file lies in folder_, the recents are built
    // on settings_, and makeStore uses both recents_ and folder_. Destruction runs the other way
    // round.
    TempFolder folder_;
    std::unique_ptr<QSettings> settings_ = UserDefaults::open(folder_.filePath("dev.hollowmere.tavlon.json"));
    std::shared_ptr<RecentComparisons> recents_ = std::make_shared<RecentComparisons>(*settings_);
    std::unique_ptr<SessionStore> store_ = makeStore();
    MergeInputStore mergeInputs_ { folder_.filePath("Caches") };
};

} // namespace

TEST_F(JobRouterTest, DiffTicketsOpenATwoFileComparisonAndAnswerByTheirWaitFlag)
{
    const QString left = folder_.write("a/notes.txt", "a\n");
    const QString right = folder_.write("b/notes.txt", "b\n");
    JobTicket waiting = ticket(Mode::diff, { { left, Role::left }, { right, Role::right } }, true);
    // Labels are trimmed: this one comes out as "Before", and the lone space given for the right
    // side counts as no label at all.
    waiting.labelLeft = "  Before \n";
    waiting.labelRight = " ";
    waiting.labelTitle = "Title";

    const Router::Outcome outcome = Router::route(waiting, *store_, mergeInputs_);
    ASSERT_EQ(store_->tabs().size(), 1);
    const ComparisonSession session = activeSession();
    EXPECT_EQ(outcome, Router::Outcome(Router::Waiting { session.id }));
    EXPECT_EQ(session.request, ComparisonRequest::fileDiff(left, right));
    EXPECT_EQ(session.labels, ComparisonLabels::make("Before", std::nullopt, "Title"));
    EXPECT_FALSE(session.labels.right.has_value());
    EXPECT_FALSE(session.startsWatching);
    EXPECT_EQ(session.origins, SideOrigins::userNamed());
    // Remembered as an outside comparison: its files lie in a temporary folder, so as a snapshot,
    // once the copy made in the background is done.
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return recents_->items().size() == 1; }));
    EXPECT_TRUE(recents_->items().front().isSnapshot);

    JobTicket notWaiting = waiting;
    // A file diff request is made of its two paths alone, so a new ticket id still gives an equal
    // request. With wait off, the answer is Finished at once instead of Waiting.
    notWaiting.id = QUuid::createUuid();
    notWaiting.wait = false;
    EXPECT_EQ(Router::route(notWaiting, *store_, mergeInputs_),
        Router::Outcome(Router::Finished { JobResult::Status::merged }));
    EXPECT_EQ(store_->tabs().size(), 1) << "an equal request activates the tab already showing it";
}

TEST_F(JobRouterTest, TheEmptyStandInOfADiffIsShownAsNoFile)
{
    // The launcher's stand-in for git's "/dev/null" (the missing side of an added or a deleted file).
    const QString empty = PairsReviewScanner::emptyPlaceholderPath();
    const QString file = folder_.write("added.txt", "new\n");
    Router::route(ticket(Mode::diff, { { empty, Role::left }, { file, Role::right } }), *store_, mergeInputs_);
    EXPECT_EQ(activeSession().origins, (SideOrigins { SideOrigin::placeholder, SideOrigin::userNamed }));
    // The tab is titled by the file's name alone, never by the stand-in's.
    EXPECT_EQ(activeSession().title(), QStringLiteral("added.txt"));
    // The same pair with its sides swapped, as for a deleted file: the origins must swap along
    // while the title stays that of the real file.
    Router::route(ticket(Mode::diff, { { file, Role::left }, { empty, Role::right } }), *store_, mergeInputs_);
    EXPECT_EQ(activeSession().origins, (SideOrigins { SideOrigin::userNamed, SideOrigin::placeholder }));
    EXPECT_EQ(activeSession().title(), QStringLiteral("added.txt"));
}

TEST_F(JobRouterTest, ADiffOfTwoFoldersStaysATwoFileComparison)
{
    QDir().mkpath(folder_.filePath("left"));
    QDir().mkpath(folder_.filePath("right"));
    const JobTicket diff
        = ticket(Mode::diff, { { folder_.filePath("left"), Role::left }, { folder_.filePath("right"), Role::right } });
    Router::route(diff, *store_, mergeInputs_);
    const ComparisonSession session = activeSession();
    // A null pointer here would mean that the request is of another kind. The ticket's mode
    // decides, not what the paths turn out to be.
    EXPECT_NE(session.request.as<ComparisonRequest::FileDiff>(), nullptr);
}

TEST_F(JobRouterTest, TicketsMissingARoleFailWithoutShowingRecordingOrStaging)
{
    const QString base = folder_.write("in/base.txt", "b");
    const QString local = folder_.write("in/local.txt", "l");
    const QString remote = folder_.write("in/remote.txt", "r");
    struct Case {
        JobTicket ticket;
        JobResult::Status status;
    };
    // Each ticket lacks a role its mode needs. The merge names all three inputs but no output, and
    // the pairs ticket gives its file as right where the manifest belongs on the left. A failed
    // merge answers aborted, the other modes merged.
    const Case cases[] = {
        { ticket(Mode::merge, { { base, Role::base }, { local, Role::local }, { remote, Role::remote } }, true),
            JobResult::Status::aborted },
        { ticket(Mode::diff, { { local, Role::left } }, true), JobResult::Status::merged },
        { ticket(Mode::folder, { { local, Role::right } }), JobResult::Status::merged },
        { ticket(Mode::review, {}), JobResult::Status::merged },
        { ticket(Mode::pairs, { { local, Role::right } }), JobResult::Status::merged },
        { ticket(Mode::patch, {}), JobResult::Status::merged },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Router::route(c.ticket, *store_, mergeInputs_), Router::Outcome(Router::Failed { c.status }))
            << JobTicket::toString(c.ticket.mode).toStdString();
    }
    EXPECT_TRUE(store_->tabs().isEmpty());
    EXPECT_TRUE(recents_->items().isEmpty());
    // The merge ticket named three real files that could have been copied, so a base folder that
    // does not exist shows that the roles are checked before anything is staged.
    EXPECT_FALSE(QFileInfo::exists(mergeInputs_.baseDirectory()));
}

TEST_F(JobRouterTest, MergeTicketsAlwaysWaitAndShowTheStagedCopies)
{
    const QString base = folder_.write("tool/notes_BASE_1.txt", "base\n");
    const QString local = folder_.write("tool/notes_LOCAL_1.txt", "local\n");
    const QString remote = folder_.write("tool/notes_REMOTE_1.txt", "remote\n");
    const QString output = folder_.filePath("work/notes.txt");
    const JobTicket merge = ticket(Mode::merge,
        { { base, Role::base }, { local, Role::local }, { remote, Role::remote }, { output, Role::output } }, false);

    const Router::Outcome outcome = Router::route(merge, *store_, mergeInputs_);
    const ComparisonSession session = activeSession();
    // The ticket was made with wait off, yet the outcome is Waiting: for a merge the flag is not
    // what decides.
    EXPECT_EQ(outcome, Router::Outcome(Router::Waiting { session.id }));
    const QString job = mergeInputs_.jobDirectory(merge.id);
    // Only the three inputs are swapped for their copies; the output stays the path the ticket
    // named.
    EXPECT_EQ(session.request,
        ComparisonRequest::merge(job + "/base/notes_BASE_1.txt", job + "/local/notes_LOCAL_1.txt",
            job + "/remote/notes_REMOTE_1.txt", output, merge.id));
    EXPECT_FALSE(session.startsWatching);
    // The recents keep the paths the tool named, and so does the store, for the files git still needs.
    EXPECT_EQ(recentRequests(), QList { ComparisonRequest::merge(base, local, remote, output, merge.id) });
    EXPECT_TRUE(store_->isJobMergeSession(session.id));
    EXPECT_EQ(store_->jobMergeToolInputs(session.id), (QStringList { base, local, remote }));

    // Another merge of the same files is another job and gets its own session.
    JobTicket again = merge;
    // The id is part of a merge request, so the same four paths under a new id do not match the
    // tab already open.
    again.id = QUuid::createUuid();
    const Router::Outcome second = Router::route(again, *store_, mergeInputs_);
    EXPECT_EQ(store_->tabs().size(), 2);
    EXPECT_NE(second, outcome);

    // A second run of git's merge tool on the same file, shown in another window: the files of every
    // waiting run are known, whichever store holds its session.
    const std::unique_ptr<SessionStore> other = makeStore();
    // From here on, requests routed through store_ open in the other store, as if another window
    // had taken them.
    store_->setDestinationForRequest([&](const ComparisonRequest&) { return other.get(); });
    const QStringList otherRun = { folder_.write("tool/notes_BASE_2.txt", "base\n"),
        folder_.write("tool/notes_LOCAL_2.txt", "local\n"), folder_.write("tool/notes_REMOTE_2.txt", "remote\n") };
    Router::route(ticket(Mode::merge,
                      { { otherRun[0], Role::base }, { otherRun[1], Role::local }, { otherRun[2], Role::remote },
                          { output, Role::output } }),
        *store_, mergeInputs_);
    // Asked of the class, not of one store, so it covers both. The first two jobs name the same
    // three files, so duplicates are dropped, and sorting takes the order out of the comparison.
    // Three jobs leave six different paths.
    QStringList waiting = SessionStore::allJobMergeToolInputs();
    waiting.removeDuplicates();
    waiting.sort();
    QStringList expected = QStringList { base, local, remote } + otherRun;
    expected.sort();
    EXPECT_EQ(waiting, expected);
}

TEST_F(JobRouterTest, FolderTicketsMarkTheSessionInTheStoreThatHoldsIt)
{
    const std::unique_ptr<SessionStore> other = makeStore();
    // The router is handed store_, but the session lands in the other store, and that is the one
    // whose marks have to be set.
    store_->setDestinationForRequest([&](const ComparisonRequest&) { return other.get(); });
    QDir().mkpath(folder_.filePath("left"));
    const QString left = folder_.filePath("left");
    const QString right = folder_.filePath("not-there");
    const Router::Outcome outcome = Router::route(
        ticket(Mode::folder, { { left, Role::left }, { right, Role::right } }, true), *store_, mergeInputs_);

    EXPECT_TRUE(store_->tabs().isEmpty());
    ASSERT_EQ(other->tabs().size(), 1);
    const ComparisonSession& session = *other->tabs().front().session;
    EXPECT_EQ(outcome, Router::Outcome(Router::Waiting { session.id }));
    // The left folder exists and gains a trailing slash; the right path does not exist and is kept
    // as it was given.
    EXPECT_EQ(session.request, ComparisonRequest::folderDiff(left + "/", right));
    EXPECT_TRUE(other->isExternalFolderSession(session.id));
    EXPECT_FALSE(store_->isExternalFolderSession(session.id));
    EXPECT_TRUE(recents_->items().isEmpty()) << "folder tickets are not recorded";
}

TEST_F(JobRouterTest, ReviewAndPairsTicketsCarryTheirScopePullRequestAndWatchFlag)
{
    const QString repository = folder_.filePath("repo");
    QDir().mkpath(repository);
    JobTicket review = ticket(Mode::review, { { repository, Role::left } });
    review.pullRequest = PullRequestContext { "owner/name", 42, "abc123", std::nullopt };
    review.watch = true;

    EXPECT_EQ(
        Router::route(review, *store_, mergeInputs_), Router::Outcome(Router::Finished { JobResult::Status::merged }));
    // The ticket names no scope, so the working tree is taken. The repository folder exists and
    // gains its trailing slash, while the pull request is carried over unchanged.
    const ComparisonRequest expected
        = ComparisonRequest::gitChanges(repository + "/", GitDiffScope::workingTree(), review.pullRequest);
    EXPECT_EQ(activeSession().request, expected);
    EXPECT_TRUE(activeSession().startsWatching);
    EXPECT_EQ(recentRequests(), QList { expected });

    JobTicket staged = ticket(Mode::review, { { repository, Role::left } });
    // A scope given on the ticket replaces the working tree. The watch flag is left off this time
    // and must not linger from the ticket before.
    staged.reviewScope = GitDiffScope::staged();
    Router::route(staged, *store_, mergeInputs_);
    EXPECT_EQ(activeSession().request, ComparisonRequest::gitChanges(repository + "/", GitDiffScope::staged()));
    EXPECT_FALSE(activeSession().startsWatching);

    const QString manifest = folder_.write("review.json", "{}");
    JobTicket pairs = ticket(Mode::pairs, { { manifest, Role::left } }, true);
    pairs.watch = true;
    pairs.labelTitle = "Release review";
    const Router::Outcome outcome = Router::route(pairs, *store_, mergeInputs_);
    // This ticket asks to wait, so the outcome carries the id of the session just opened, unlike
    // the first review above.
    EXPECT_EQ(outcome, Router::Outcome(Router::Waiting { activeSession().id }));
    EXPECT_EQ(activeSession().request, ComparisonRequest::pairsReview(manifest));
    EXPECT_TRUE(activeSession().startsWatching);
    EXPECT_EQ(activeSession().title(), "Release review");
    // The two entries are the working tree review and the staged one; the pairs review adds none.
    EXPECT_EQ(recents_->items().size(), 2) << "pairs reviews are not recorded";
}

TEST_F(JobRouterTest, PatchTicketsOpenTheirReviewAtOnceAndDeleteTheLaunchersCopyOnceRead)
{
    // Moves the application's folders below the test's own. The destructor takes the override back
    // however the test ends, so that later tests do not inherit it.
    struct JobsDirectoryInFolder {
        explicit JobsDirectoryInFolder(const QString& base) { ApplicationFolders::setBaseDirectoryOverride(base); }
        ~JobsDirectoryInFolder() { ApplicationFolders::setBaseDirectoryOverride({}); }
    } jobsDirectory { folder_.filePath("base") };

    const QString manifest = folder_.filePath("PatchReviews/REVIEW/pairs.json");
    // This path lies in the jobs directory of the override above, which is what marks the file as
    // the launcher's copy and lets it be deleted.
    const QString patch
        = folder_.write("base/ApplicationSupport/Jobs/copy.patch.tmp", "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-\xff\n+b\n");
    JobTicket job = ticket(Mode::patch, { { patch, Role::left } });
    job.labelTitle = "From stdin";
    // The manifest is a path and no more: nothing writes that file here, so the review has to open
    // without it.
    FakePatchReview review { manifest };

    // The review opens on the manifest the reading will write, before the patch is read.
    EXPECT_EQ(Router::route(job, *store_, mergeInputs_, review.materializer()),
        Router::Outcome(Router::Finished { JobResult::Status::merged }));
    EXPECT_EQ(review.calls, 1);
    EXPECT_EQ(review.path, patch);
    // The ticket's title label serves twice, as the source passed on with the patch and as the
    // tab's title.
    EXPECT_EQ(review.source, "From stdin");
    EXPECT_EQ(review.id, job.id);
    EXPECT_EQ(activeSession().request, ComparisonRequest::pairsReview(manifest));
    EXPECT_EQ(activeSession().title(), "From stdin");
    EXPECT_FALSE(activeSession().startsWatching);
    EXPECT_TRUE(recents_->items().isEmpty());
    // The launcher's copy stays while it is read and when its reading fails; it goes once read.
    EXPECT_TRUE(QFileInfo::exists(patch));
    // One callback is run twice, first as a failed reading and then as a good one, so the deletion
    // depends on the flag and not on the callback having run.
    review.finished(false);
    EXPECT_TRUE(QFileInfo::exists(patch));
    review.finished(true);
    EXPECT_FALSE(QFileInfo::exists(patch));

    // A patch outside the jobs directory is the user's own file: it is read, never deleted, also when
    // its path only passes through the jobs directory.
    for (const QString& own : { folder_.write("mine.diff", "--- a/x\n+++ b/x\n"),
             folder_.filePath("base/ApplicationSupport/Jobs/../../../mine.diff") }) {
        // The second path leads to the same file as the first: three ".." steps undo Jobs,
        // ApplicationSupport and base, which leaves mine.diff in the test's folder. A check of the
        // path's beginning alone would take it for the launcher's copy and delete it.
        const JobTicket mine = ticket(Mode::patch, { { own, Role::left } });
        EXPECT_EQ(Router::route(mine, *store_, mergeInputs_, review.materializer()),
            Router::Outcome(Router::Finished { JobResult::Status::merged }));
        review.finished(true);
        EXPECT_TRUE(QFileInfo::exists(own));
    }
    // One call for the launcher's copy and two for the user's file.
    EXPECT_EQ(review.calls, 3);
}

TEST_F(JobRouterTest, PatchTicketsFailAndKeepTheirFileWhenNoReviewCanBeMade)
{
    const QString patch = folder_.write("piped.diff", "not a diff\n");
    const JobTicket job = ticket(Mode::patch, { { patch, Role::left } }, true);
    // The ticket asks to wait, but a failure leaves no session to wait for, so each attempt below
    // must answer Failed straight away.
    const Router::Outcome failed { Router::Failed { JobResult::Status::merged } };

    // No patch review in this build yet.
    EXPECT_EQ(Router::route(job, *store_, mergeInputs_), failed);
    FakePatchReview refusing { std::unexpected(QString("The text holds no unified diff.")) };
    EXPECT_EQ(Router::route(job, *store_, mergeInputs_, refusing.materializer()), failed);
    EXPECT_EQ(refusing.calls, 1);
    EXPECT_TRUE(QFileInfo::exists(patch));

    // What is no regular file, or too large, is refused before any reading starts: a missing file, a
    // FIFO (whose reading would never end), a folder, a patch past the size read (sparse here).
    FakePatchReview unused { folder_.filePath("manifest.json") };
    const QString fifo = folder_.filePath("fifo.diff");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile huge(folder_.filePath("huge.diff"));
    // One byte past the limit is the smallest size that must be refused. Resizing sets the length
    // without writing the content.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(PatchReview::maximumPatchSize + 1));
    huge.close();
    for (const QString& path : { folder_.filePath("gone.diff"), fifo, folder_.path(), huge.fileName() }) {
        const JobTicket unreadable = ticket(Mode::patch, { { path, Role::left } });
        EXPECT_EQ(Router::route(unreadable, *store_, mergeInputs_, unused.materializer()), failed) << path.toStdString();
    }
    // The fake would have answered with a manifest, so a path that got through would have ended as
    // Finished with a tab open. No calls means the router turned down all four paths itself.
    EXPECT_EQ(unused.calls, 0);
    EXPECT_TRUE(store_->tabs().isEmpty());
}
