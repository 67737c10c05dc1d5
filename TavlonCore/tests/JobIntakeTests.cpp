/*
 * Checks how JobIntake pairs opened URLs with ticket files and what it leaves on disk. Each
 * fixture test writes tickets into a temporary jobs folder, parks URLs, and then compares the
 * calls that reached the two handlers, the captured log lines and the remaining files. The
 * handlers append to lists in the fixture, and the job handler's answer decides whether a job ends
 * at once or stays in flight until writeResult. Tickets have to be on disk before the URLs that
 * should match them are parked. Cases that depend on the parking window use a few milliseconds and
 * wait; the others use a window too long to run out.
 */
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QThread>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "Jobs/JobIntake.h"
#include "Support/ApplicationFolders.h"
#include "TestSupport.h"

using namespace tavlon;
using namespace std::chrono_literals;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;

namespace {

using Role = JobTicket::Role;
using Mode = JobTicket::Mode;
using Status = JobResult::Status;

// Collects the intake's log lines while it lives.
class LogCapture {
public:
    // Sets current_ before the handler is installed, so the first message already finds its
    // target. One instance at a time: a second would take over the lines, and its end would leave
    // current_ null for the first.
    LogCapture()
    {
        current_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    // Undoes the constructor in reverse order: Qt gets its former handler back first, and only
    // then is the target cleared.
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }

    QStringList infos;
    QStringList errors;

    bool hasInfo(const QString& line) const { return infos.contains(line); }
    // For errors whose end varies, such as a system's reason text: the test fixes the stable
    // beginning and leaves the rest open.
    bool hasErrorStartingWith(const QString& prefix) const
    {
        return std::any_of(errors.begin(), errors.end(), [&](const QString& line) { return line.startsWith(prefix); });
    }

private:
    // Qt takes a plain function pointer, so this is static and reaches the instance through
    // current_. Messages of other categories are dropped while a capture lives, not passed on to
    // previous_. Whatever is not critical lands in infos, warnings included.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (current_ == nullptr || qstrcmp(context.category, "dev.hollowmere.tavlon.JobIntake") != 0)
            return;
        (type == QtCriticalMsg ? current_->errors : current_->infos).append(message);
    }

    static inline LogCapture* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

// Moves both access and modification time back from now, so 7200 makes a file look two hours old.
// Call it after the last write to the file, since writing sets the modification time anew.
void setAge(const QString& path, qint64 seconds)
{
    const timespec time { static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - seconds), 0 };
    const timespec times[2] = { time, time };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

// GoogleTest builds a new fixture for each test, so folders, lists and log start empty. The
// handlers capture this; an intake made inside a test body is destroyed before these members are.
// The compared files live in a folder of their own and so never show up among the job files.
class JobIntakeTest : public ::testing::Test {
protected:
    TempFolder support;
    TempFolder files;
    LogCapture log;
    // What the installed handlers received, and what the job handler answers.
    QList<std::pair<JobTicket, QList<QUrl>>> jobs;
    // One inner list per handler call, so a test also sees whether URLs were handed over together
    // or one by one.
    QList<QList<QUrl>> unmatched;
    // Empty means that the job goes on and its ticket stays in flight; a status ends the job
    // within the handler call. The handler reads it when called, so a test may change it after
    // makeIntake().
    std::optional<Status> answer;

    // Both handlers are set before activate(), because activation replays buffered URLs and may
    // dispatch a job at once. With the default of ten seconds a dispatch seen right after
    // parkURLs() cannot come from the window running out.
    std::unique_ptr<JobIntake> makeIntake(std::chrono::milliseconds window = 10s, bool activate = true)
    {
        auto intake = std::make_unique<JobIntake>(window, support.path());
        intake->setJobHandler([this](const JobTicket& ticket, const QList<QUrl>& urls) {
            jobs.append({ ticket, urls });
            return answer;
        });
        intake->setUnmatchedHandler([this](const QList<QUrl>& urls) { unmatched.append(urls); });
        if (activate)
            intake->activate();
        return intake;
    }

    QString jobsDirectory() const { return support.path() + QStringLiteral("/Tavlon/Jobs"); }
    QString jobFile(const QString& name) const { return jobsDirectory() + QLatin1Char('/') + name; }
    // Regular files only, sorted by name; a folder standing in a result's place is not in this
    // list.
    QStringList jobFiles() const { return QDir(jobsDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // A real file (or, with a trailing "/", a folder) among the compared files; returns its path.
    QString path(const QString& name) const
    {
        // The folder is made but its path comes back without the slash: "right/" gives
        // ".../right".
        if (name.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(files.filePath(name));
            return files.filePath(name.chopped(1));
        }
        // An existing entry is returned untouched, so url("a.txt") after writeTicket() names the
        // very file that is in the ticket.
        return QFile::exists(files.filePath(name)) ? files.filePath(name) : files.write(name, "text\n");
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // Names without a leading slash are created among the compared files; an absolute path goes
    // into the ticket exactly as given, even when it is not in its simplest form. The returned
    // ticket is the one in memory, for comparison with what the intake read from disk.
    JobTicket writeTicket(Mode mode, const QList<std::pair<QString, Role>>& roles, bool wait = false)
    {
        JobTicket ticket;
        ticket.id = QUuid::createUuid();
        ticket.mode = mode;
        for (const auto& [name, role] : roles)
            ticket.roles.insert(name.startsWith(QLatin1Char('/')) ? name : path(name), role);
        ticket.wait = wait;
        // Cut to whole seconds, so that no fraction can get lost in the file and make the ticket
        // read back differ from this one.
        ticket.createdAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        writeJobFile(JobTicket::ticketFileName(ticket.id), ticket.encode());
        return ticket;
    }

    // Writes the bytes as they are, under any name, so that tests can also plant broken tickets
    // and leftovers.
    void writeJobFile(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(jobsDirectory());
        QFile file(jobFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The ticket files in the order the intake lists them.
    QStringList listingOrder() const
    {
        // Unsorted order is up to the file system and the ids are random, so tests look the order
        // up instead of assuming it. Ask only after the last ticket is written, as a new file may
        // change it.
        return QDir(jobsDirectory()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    }
};

} // namespace

TEST_F(JobIntakeTest, CompleteMatchIsDispatchedWithinTheParkingCall)
{
    auto intake = makeIntake();
    const JobTicket ticket = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } });

    // Parked as other, b, a: the job below receives b before a, so the order of parking counts and
    // not the order of roles in the ticket.
    intake->parkURLs({ url("other.txt"), url("b.txt"), url("a.txt") });

    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].first, ticket);
    EXPECT_EQ(jobs[0].second, QList<QUrl>({ url("b.txt"), url("a.txt") }));
    // The URL that no ticket names does not wait for a window either.
    EXPECT_EQ(unmatched, QList<QList<QUrl>>({ { url("other.txt") } }));
    EXPECT_FALSE(intake->isParkingWindowPending());
    EXPECT_TRUE(intake->parked().isEmpty());
    // The handler gave no answer, so the ticket remains in flight after the call.
    EXPECT_TRUE(intake->inFlight().contains(ticket.id));
    const QString id = JobTicket::idString(ticket.id);
    EXPECT_TRUE(log.hasInfo(QStringLiteral("Matched ticket %1 mode=diff").arg(id)))
        << log.infos.join('\n').toStdString();
    EXPECT_TRUE(log.hasInfo(QStringLiteral("No ticket for 1 URL(s); handing to unmatched handler")));
    // The job goes on: the ticket stays until it is answered.
    EXPECT_TRUE(QFile::exists(jobFile(JobTicket::ticketFileName(ticket.id))));
}

// The first intake shows that each parking restarts the window, the second what happens when it
// runs out. The ticket file outlives the first intake, so the second one can match it again.
TEST_F(JobIntakeTest, PartialMatchWaitsForAWindowCountedFromTheLastParking)
{
    const JobTicket ticket = writeTicket(Mode::merge,
        { { "base", Role::base }, { "local", Role::local }, { "remote", Role::remote }, { "output", Role::output } },
        true);
    {
        auto intake = makeIntake(10s);
        intake->parkURLs({ url("base") });
        ASSERT_TRUE(intake->isParkingWindowPending());
        // Long enough to make the remaining time visibly shorter: about 9940 ms are left before
        // the next parking, and close to 10000 ms again after it.
        QThread::msleep(60);
        const auto before = intake->parkingWindowRemaining();
        intake->parkURLs({ url("local") });
        EXPECT_GT(intake->parkingWindowRemaining(), before);
        EXPECT_TRUE(jobs.isEmpty());
    }

    auto intake = makeIntake(30ms);
    intake->parkURLs({ url("base"), url("local") });
    // Now three of the ticket's four paths are parked. The output is never opened, so the match
    // stays incomplete and only the end of the window sends the job, with just these three URLs.
    intake->parkURLs({ url("remote") });
    EXPECT_TRUE(jobs.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !jobs.isEmpty(); }, 10000));
    EXPECT_EQ(jobs[0].first, ticket);
    EXPECT_EQ(jobs[0].second, QList<QUrl>({ url("base"), url("local"), url("remote") }));
    EXPECT_TRUE(unmatched.isEmpty());
    EXPECT_TRUE(intake->parked().isEmpty());
    EXPECT_FALSE(intake->isParkingWindowPending());
}

TEST_F(JobIntakeTest, UnclaimedURLsGoToTheUnmatchedHandlerAtOnce)
{
    writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } });
    auto intake = makeIntake();
    // A URL that is no local file goes the same way as files that no ticket names, in its place in
    // the parked order.
    const QUrl web(QStringLiteral("https://example.com/page"));

    intake->parkURLs({ url("x.txt"), url("y.txt"), web });

    EXPECT_EQ(unmatched, QList<QList<QUrl>>({ { url("x.txt"), url("y.txt"), web } }));
    EXPECT_FALSE(intake->isParkingWindowPending());
    EXPECT_TRUE(log.hasInfo(QStringLiteral("No ticket for 3 URL(s); handing to unmatched handler")));

    // Without an unmatched handler they are dropped after the log line.
    intake->setUnmatchedHandler({});
    intake->parkURLs({ url("z.txt") });
    EXPECT_TRUE(intake->parked().isEmpty());
    // Still the one call from above; z.txt reached no handler and did not stay parked either.
    EXPECT_EQ(unmatched.size(), 1);
}

TEST_F(JobIntakeTest, BuffersUntilActivated)
{
    auto intake = makeIntake(10s, false);
    writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } });

    // Both URLs name a.txt once "sub/.." is taken out, so two are parked but one is pending. The
    // folder "sub" does not exist, so the path has to be simplified as text.
    intake->parkURLs({ url("a.txt"), QUrl::fromLocalFile(files.path() + QStringLiteral("/sub/../a.txt")) });
    EXPECT_TRUE(log.hasInfo(QStringLiteral("Parked 2 URL(s); 1 total pending")));
    EXPECT_TRUE(log.hasInfo(QStringLiteral("Intake not yet activated; buffering 1 URL(s) until activate()")));
    intake->parkURLs({ url("b.txt") });
    EXPECT_TRUE(log.hasInfo(QStringLiteral("Intake not yet activated; buffering 2 URL(s) until activate()")));
    EXPECT_TRUE(jobs.isEmpty());
    EXPECT_FALSE(intake->isParkingWindowPending());

    intake->activate();
    EXPECT_TRUE(log.hasInfo(QStringLiteral("Intake activated; replaying 2 buffered URL(s)")));
    // The buffered pair is a complete match, so it is dispatched within activate() without a
    // window.
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].second, QList<QUrl>({ url("a.txt"), url("b.txt") }));

    const qsizetype lines = log.infos.size();
    // A second activate() replays nothing and does not even log.
    intake->activate();
    EXPECT_EQ(log.infos.size(), lines);

    auto idle = makeIntake(10s, false);
    idle->activate();
    EXPECT_TRUE(log.hasInfo(QStringLiteral("Intake activated with no buffered URLs")));
}

TEST_F(JobIntakeTest, TicketPathsAndOpenedURLsAreStandardisedAlike)
{
    // The left path is written as ".../one//../left" and must come out as ".../left". It is
    // absolute, so writeTicket() leaves it as it is.
    const JobTicket ticket = writeTicket(
        Mode::folder, { { path("one/") + QStringLiteral("/../left"), Role::left }, { path("right/"), Role::right } });
    // Makes the folder that the ticket's left path leads to; until here only "one" and "right"
    // exist.
    path("left/");
    auto intake = makeIntake();

    // One folder opened without a trailing slash, the other with one.
    intake->parkURLs({ QUrl::fromLocalFile(files.filePath(QStringLiteral("left"))),
        QUrl::fromLocalFile(files.filePath(QStringLiteral("right/"))) });

    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].first.id, ticket.id);
    EXPECT_TRUE(unmatched.isEmpty());
}

TEST_F(JobIntakeTest, TheTicketListedFirstTakesPathsThatTwoTicketsName)
{
    const JobTicket one = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } });
    const JobTicket two = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } });
    const QStringList order = listingOrder();
    const JobTicket& first
        = order.indexOf(JobTicket::ticketFileName(one.id)) < order.indexOf(JobTicket::ticketFileName(two.id)) ? one
                                                                                                              : two;
    auto intake = makeIntake();

    intake->parkURLs({ url("a.txt"), url("b.txt") });

    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].first.id, first.id);
    // The first ticket is in flight without an answer and the second got no URLs, so both files
    // are still there.
    EXPECT_EQ(jobFiles().size(), 2);
}

TEST_F(JobIntakeTest, AnInFlightTicketIsNotDeliveredTwice)
{
    const JobTicket ticket = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } });
    auto intake = makeIntake();
    intake->parkURLs({ url("a.txt"), url("b.txt") });
    ASSERT_EQ(jobs.size(), 1);

    // The same pair again while its job is open: the URLs are used up with a log line, neither
    // starting a second job nor going to the unmatched handler as an ordinary pair would.
    intake->parkURLs({ url("a.txt"), url("b.txt") });
    EXPECT_EQ(jobs.size(), 1);
    EXPECT_TRUE(unmatched.isEmpty());
    EXPECT_TRUE(intake->parked().isEmpty());
    EXPECT_TRUE(log.hasInfo(
        QStringLiteral("Ignoring duplicate delivery of in-flight ticket %1").arg(JobTicket::idString(ticket.id))));

    // Once answered, the ticket is gone and the same files are an ordinary pair.
    intake->writeResult(ticket, Status::merged);
    EXPECT_TRUE(intake->inFlight().isEmpty());
    intake->parkURLs({ url("a.txt"), url("b.txt") });
    EXPECT_EQ(jobs.size(), 1);
    EXPECT_EQ(unmatched, QList<QList<QUrl>>({ { url("a.txt"), url("b.txt") } }));
}

TEST_F(JobIntakeTest, AFlushServesTheLargestOverlapFirst)
{
    const JobTicket small = writeTicket(Mode::diff, { { "p1", Role::left }, { "p2", Role::right } });
    const JobTicket q = writeTicket(
        Mode::merge, { { "q1", Role::base }, { "q2", Role::local }, { "q3", Role::remote }, { "q4", Role::output } });
    const JobTicket r = writeTicket(
        Mode::merge, { { "r1", Role::base }, { "r2", Role::local }, { "r3", Role::remote }, { "r4", Role::output } });
    const QStringList order = listingOrder();
    const bool qFirst = order.indexOf(JobTicket::ticketFileName(q.id)) < order.indexOf(JobTicket::ticketFileName(r.id));
    auto intake = makeIntake(20ms);

    // Three of four paths are here for q and for r, one of two for the small ticket, and x belongs
    // to none. No match is complete, so nothing is sent until the window ends. Then 3, 3 and 1 set
    // the order, and the tie between q and r goes to the one listed first.
    intake->parkURLs({ url("r3"), url("p1"), url("q1"), url("x"), url("q2"), url("r1"), url("q3"), url("r2") });
    ASSERT_TRUE(intake->isParkingWindowPending());
    ASSERT_TRUE(waitUntil([&] { return !unmatched.isEmpty(); }, 10000));

    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[0].first.id, qFirst ? q.id : r.id);
    EXPECT_EQ(jobs[1].first.id, qFirst ? r.id : q.id);
    EXPECT_EQ(jobs[2].first.id, small.id);
    // Again the order of parking: r3 was opened before r1 and r2.
    const QList<QUrl> rURLs { url("r3"), url("r1"), url("r2") };
    EXPECT_EQ(jobs[qFirst ? 1 : 0].second, rURLs);
    EXPECT_EQ(jobs[2].second, QList<QUrl>({ url("p1") }));
    EXPECT_EQ(unmatched, QList<QList<QUrl>>({ { url("x") } }));
    EXPECT_TRUE(intake->parked().isEmpty());
}

TEST_F(JobIntakeTest, AnswersAWaitingTicketWithAResultAndRemovesTheTicket)
{
    const JobTicket waiting = writeTicket(Mode::merge,
        { { "base", Role::base }, { "local", Role::local }, { "remote", Role::remote }, { "output", Role::output } },
        true);
    const JobTicket quick = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } });
    auto intake = makeIntake();

    answer = Status::aborted;
    intake->parkURLs({ url("base"), url("local"), url("remote"), url("output") });
    // The ids are random, so which of the two names sorts first changes from run to run; the
    // expected list is sorted like jobFiles().
    QStringList expected { JobTicket::resultFileName(waiting.id), JobTicket::ticketFileName(quick.id) };
    expected.sort();
    EXPECT_EQ(jobFiles(), expected);
    EXPECT_EQ(JobResult::decode(support.read(QStringLiteral("Tavlon/Jobs/") + JobTicket::resultFileName(waiting.id)))
                  .value()
                  .status,
        Status::aborted);
    EXPECT_TRUE(intake->inFlight().isEmpty());
    EXPECT_TRUE(log.hasInfo(QStringLiteral("Wrote result aborted for %1").arg(JobTicket::idString(waiting.id))));

    // A ticket that does not wait is only removed.
    answer = Status::merged;
    intake->parkURLs({ url("a.txt"), url("b.txt") });
    // The second job left no result of its own; the one here is from the waiting ticket before.
    EXPECT_EQ(jobFiles(), QStringList({ JobTicket::resultFileName(waiting.id) }));
    EXPECT_TRUE(intake->inFlight().isEmpty());
}

TEST_F(JobIntakeTest, AJobThatGoesOnIsAnsweredLater)
{
    const JobTicket ticket = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } }, true);
    auto intake = makeIntake();
    intake->parkURLs({ url("a.txt"), url("b.txt") });
    ASSERT_TRUE(intake->inFlight().contains(ticket.id));
    EXPECT_EQ(jobFiles(), QStringList({ JobTicket::ticketFileName(ticket.id) }));

    // An old temporary result from an earlier failed attempt does not survive.
    writeJobFile(JobTicket::temporaryResultFileName(ticket.id), "{");
    intake->writeResult(ticket, Status::merged);
    EXPECT_EQ(jobFiles(), QStringList({ JobTicket::resultFileName(ticket.id) }));
    // Compares the exact bytes, indentation and final newline included, so a change in how results
    // are written shows up here.
    EXPECT_EQ(support.read(QStringLiteral("Tavlon/Jobs/") + JobTicket::resultFileName(ticket.id)),
        QByteArray("{\n    \"status\": \"merged\"\n}\n"));
    EXPECT_TRUE(intake->inFlight().isEmpty());
}

// A launcher that gave up on its job removed the ticket: the answer would be read by no one.
TEST_F(JobIntakeTest, AJobItsLauncherGaveUpOnIsAnsweredWithNoResultFile)
{
    const JobTicket ticket = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } }, true);
    auto intake = makeIntake();
    intake->parkURLs({ url("a.txt"), url("b.txt") });
    ASSERT_TRUE(intake->inFlight().contains(ticket.id));
    ASSERT_TRUE(QFile::remove(jobFile(JobTicket::ticketFileName(ticket.id))));

    intake->writeResult(ticket, Status::merged);
    // Lists folders and hidden entries as well, so neither a result nor a temporary file may
    // remain. The job still leaves the in-flight set.
    EXPECT_EQ(QDir(jobsDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    EXPECT_TRUE(intake->inFlight().isEmpty());
}

TEST_F(JobIntakeTest, AResultThatCannotBeWrittenIsLoggedAndRemovesTheTicket)
{
    const JobTicket ticket = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } }, true);
    auto intake = makeIntake();
    intake->parkURLs({ url("a.txt"), url("b.txt") });
    // A folder in the result's place makes the final rename fail.
    ASSERT_TRUE(QDir().mkpath(jobFile(JobTicket::resultFileName(ticket.id))));

    intake->writeResult(ticket, Status::merged);

    EXPECT_TRUE(log.hasErrorStartingWith(
        QStringLiteral("Failed to write result for %1: ").arg(JobTicket::idString(ticket.id))));
    // The ticket goes, so that the waiting launcher sees its job end without an answer and says so;
    // no temporary is left behind.
    EXPECT_EQ(jobFiles(), QStringList());
    // The planted folder is the only entry left. jobFiles() skips folders, so this second look is
    // needed to see it.
    EXPECT_EQ(QDir(jobsDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { JobTicket::resultFileName(ticket.id) });
    EXPECT_TRUE(intake->inFlight().isEmpty());
}

TEST_F(JobIntakeTest, TicketsAreReadOnlyFromRegularFilesOfBoundedSize)
{
    // A FIFO would block a reader for ever, a huge file would be read whole: neither is a ticket.
    QDir().mkpath(jobsDirectory());
    const QString fifo = jobFile(JobTicket::ticketFileName(QUuid::createUuid()));
    // It has a proper ticket name, so only the check of the file's type keeps the intake from
    // opening it; a reader would hang in the parkURLs() call below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(fifo, jobFile(QStringLiteral("link-to-fifo.json"))));
    const QString huge = jobFile(QStringLiteral("huge.json"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(300LL * 1024 * 1024)); // sparse: no disk used
    }
    // One byte above the limit, 1048577 against 1048576, to test the edge itself and not just a
    // file far beyond it.
    writeJobFile(QStringLiteral("over.json"), QByteArray(JobTicket::maximumFileSize + 1, ' '));
    const JobTicket ticket = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } });
    auto intake = makeIntake();

    intake->parkURLs({ url("a.txt"), url("b.txt") });

    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first().first.id, ticket.id);
    EXPECT_TRUE(log.hasErrorStartingWith(QStringLiteral("Skipping ticket huge.json: Larger than 1048576 bytes")));
    EXPECT_TRUE(log.hasErrorStartingWith(QStringLiteral("Skipping ticket over.json: Larger than 1048576 bytes")));
    EXPECT_TRUE(log.hasErrorStartingWith(QStringLiteral("Skipping ticket link-to-fifo.json: Not a regular file")));
}

TEST_F(JobIntakeTest, JobFilesAndTheJobsFolderArePrivate)
{
    // A fixed mask keeps the result independent of the caller's: with 022 new files would normally
    // be readable by others, so 0600 below must come from the intake. The mask belongs to the
    // whole process and is put back before the assertions that could leave the test early.
    const mode_t previous = ::umask(022);
    QDir().mkpath(jobsDirectory());
    // Sets 0755 explicitly, so that the folder is known to be open before the intake uses it.
    QFile::setPermissions(jobsDirectory(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    const JobTicket ticket = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } }, true);
    auto intake = makeIntake();
    intake->parkURLs({ url("a.txt"), url("b.txt") });
    intake->writeResult(ticket, Status::merged);
    ::umask(previous);

    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(jobsDirectory()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u); // an existing folder of ours that was open to others is closed
    ASSERT_EQ(::stat(QFile::encodeName(jobFile(JobTicket::resultFileName(ticket.id))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A jobs folder that is not ours is not used at all (only root can make one here).
    if (::geteuid() == 0) {
        const JobTicket other = writeTicket(Mode::diff, { { "c.txt", Role::left }, { "d.txt", Role::right } });
        ASSERT_EQ(::chown(QFile::encodeName(jobsDirectory()).constData(), 65534, 65534), 0);
        intake->parkURLs({ url("c.txt"), url("d.txt") });
        // Still only the job from before: the complete pair c and d was not delivered from a
        // folder with another owner.
        EXPECT_EQ(jobs.size(), 1);
        EXPECT_TRUE(log.hasErrorStartingWith(QStringLiteral("The jobs folder cannot be used: ")));
        ASSERT_EQ(::chown(QFile::encodeName(jobsDirectory()).constData(), 0, 0), 0);
    }
}

TEST_F(JobIntakeTest, GarbageCollectionKeepsTheTicketsOfJobsInFlight)
{
    const JobTicket open = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } }, true);
    const JobTicket forgotten = writeTicket(Mode::diff, { { "c.txt", Role::left }, { "d.txt", Role::right } }, true);
    auto intake = makeIntake();
    intake->parkURLs({ url("a.txt"), url("b.txt") });
    ASSERT_TRUE(intake->inFlight().contains(open.id));
    // Both tickets get the same age, so being in flight is the only reason for one of them to
    // stay.
    setAge(jobFile(JobTicket::ticketFileName(open.id)), 7200);
    setAge(jobFile(JobTicket::ticketFileName(forgotten.id)), 7200);

    EXPECT_EQ(intake->collectGarbage(JobIntake::staleAgeSeconds, JobIntake::orphanAgeSeconds), 1);
    EXPECT_EQ(jobFiles(), QStringList { JobTicket::ticketFileName(open.id) });
}

TEST_F(JobIntakeTest, ALaunchersTicketIsFoundOnlyInTheApplicationsOwnJobsFolder)
{
    const JobTicket ticket = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } }, true);
    auto intake = makeIntake();
    const QString id = JobTicket::idString(ticket.id);

    // The trailing slash must not make the folder count as a different one.
    const auto found = intake->ticketNamedByLauncher(id, jobsDirectory() + QStringLiteral("/"));
    ASSERT_TRUE(found.has_value()) << found.error().toStdString();
    EXPECT_EQ(found->id, ticket.id);

    TempFolder elsewhere;
    const auto otherFolder = intake->ticketNamedByLauncher(id, elsewhere.path());
    ASSERT_FALSE(otherFolder.has_value());
    EXPECT_TRUE(otherFolder.error().startsWith(
        QStringLiteral("The running Tavlon reads its jobs from %1, not from %2").arg(jobsDirectory(), elsewhere.path())))
        << otherFolder.error().toStdString();

    const QString unknown = JobTicket::idString(QUuid::createUuid());
    EXPECT_EQ(intake->ticketNamedByLauncher(unknown, jobsDirectory()),
        std::unexpected(QStringLiteral("The running Tavlon has no job %1 (it was answered or removed).").arg(unknown)));
    // Something that is no ticket id is refused even when the folder is the right one.
    EXPECT_FALSE(intake->ticketNamedByLauncher(QStringLiteral("../x"), jobsDirectory()).has_value());
}

// Three tickets in three states: one shown and in flight, one with a single URL parked, one whose
// files were never opened. Only the second is answered when the application ends; the other two
// keep their ticket files.
TEST_F(JobIntakeTest, TicketsNeverShownAreAnsweredWhenTheApplicationEnds)
{
    const JobTicket shown = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } }, true);
    const JobTicket parked = writeTicket(Mode::diff, { { "c.txt", Role::left }, { "d.txt", Role::right } }, true);
    const JobTicket elsewhere = writeTicket(Mode::diff, { { "e.txt", Role::left }, { "f.txt", Role::right } }, true);
    auto intake = makeIntake(10s, false);
    intake->parkURLs({ url("c.txt") });
    intake->activate();
    // This pair is complete and is dispatched at once, while c.txt goes on waiting for d.txt,
    // which never comes.
    intake->parkURLs({ url("a.txt"), url("b.txt") });
    ASSERT_TRUE(intake->inFlight().contains(shown.id));

    intake->answerUnroutedTickets(Status::aborted);

    QStringList expected { JobTicket::ticketFileName(shown.id), JobTicket::resultFileName(parked.id),
        JobTicket::ticketFileName(elsewhere.id) };
    expected.sort();
    EXPECT_EQ(jobFiles(), expected);
    EXPECT_EQ(JobResult::decode(support.read(QStringLiteral("Tavlon/Jobs/") + JobTicket::resultFileName(parked.id)))
                  ->status,
        Status::aborted);
    EXPECT_TRUE(intake->parked().isEmpty());
}

TEST_F(JobIntakeTest, WithoutAJobHandlerMatchedURLsStayParkedAndTheFlushEnds)
{
    const JobTicket ticket = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } });
    // Built by hand, because makeIntake() would install a job handler.
    JobIntake intake(20ms, support.path());
    intake.setUnmatchedHandler([this](const QList<QUrl>& urls) { unmatched.append(urls); });
    intake.activate();

    intake.parkURLs({ url("a.txt"), url("b.txt"), url("x") });
    EXPECT_TRUE(log.hasErrorStartingWith(QStringLiteral("No jobHandler installed; re-parking 2 URL(s) for ticket %1")
                                             .arg(JobTicket::idString(ticket.id))));
    ASSERT_TRUE(intake.isParkingWindowPending());
    ASSERT_TRUE(waitUntil([&] { return !unmatched.isEmpty(); }, 10000));

    EXPECT_EQ(unmatched, QList<QList<QUrl>>({ { url("x") } }));
    // The pair is still parked after the window has ended and no new window is running: a flush
    // that cannot deliver stops instead of starting itself again. The URL x was held until that
    // flush.
    EXPECT_EQ(intake.parked(), QList<QUrl>({ url("a.txt"), url("b.txt") }));
    EXPECT_FALSE(intake.isParkingWindowPending());
    EXPECT_TRUE(intake.inFlight().isEmpty());
}

TEST_F(JobIntakeTest, SkipsUnreadableMalformedAndOtherVersionTickets)
{
    QJsonObject otherVersion = writeTicket(Mode::diff, { { "a.txt", Role::left }, { "b.txt", Role::right } }).toJson();
    otherVersion.insert(QStringLiteral("version"), 2);
    writeJobFile(QStringLiteral("other.json"), QJsonDocument(otherVersion).toJson());
    // Takes away the valid original that writeTicket() stored under its id; otherwise the pair
    // would match it and not test the version check.
    QFile::remove(jobFile(JobTicket::ticketFileName(QUuid::fromString(otherVersion.value("id").toString()))));
    writeJobFile(QStringLiteral("bad.json"), "{");
    // The suffix in capitals is not taken for a ticket, which is why no log line about it is
    // expected below.
    writeJobFile(QStringLiteral("notes.JSON"), "{");
    ASSERT_TRUE(QFile::link(jobFile(QStringLiteral("missing")), jobFile(QStringLiteral("dangling.json"))));
    // A ticket without roles names no path, so it can claim neither URL.
    writeTicket(Mode::diff, {});
    auto intake = makeIntake();

    intake->parkURLs({ url("a.txt"), url("b.txt") });

    EXPECT_TRUE(jobs.isEmpty());
    EXPECT_EQ(unmatched, QList<QList<QUrl>>({ { url("a.txt"), url("b.txt") } }));
    EXPECT_TRUE(log.hasErrorStartingWith(QStringLiteral("Skipping malformed ticket bad.json: ")));
    EXPECT_TRUE(log.hasErrorStartingWith(QStringLiteral("Skipping ticket other.json: version 2 != 1")));
    // A dangling link is not even listed.
    EXPECT_FALSE(log.hasErrorStartingWith(QStringLiteral("Skipping ticket dangling.json")));
    EXPECT_FALSE(log.hasErrorStartingWith(QStringLiteral("Skipping malformed ticket notes.JSON")));
    // Skipped files are not deleted: other.json, bad.json, notes.JSON and the ticket without roles
    // remain. The dangling link exists too, but this listing leaves it out.
    EXPECT_EQ(jobFiles().size(), 4) << jobFiles().join(' ').toStdString();
}

TEST_F(JobIntakeTest, GarbageCollectionRemovesStaleFilesAndOldOrphanResults)
{
    auto intake = makeIntake();
    // Ages in seconds against the limits 3600 and 60 used below. A ticket or temporary file of
    // 7200 is stale. A result of 120 goes when it has no ticket but stays beside one, as with the
    // 4444 pair; at 30 it is too young even without a ticket. The text file is no job file,
    // whatever its age.
    const struct {
        const char* name;
        qint64 age;
        bool kept;
    } entries[] = {
        { "11111111-1111-1111-1111-111111111111.json", 7200, false },
        { "22222222-2222-2222-2222-222222222222.result.json.tmp", 7200, false },
        { "33333333-3333-3333-3333-333333333333.result.json", 120, false },
        { "44444444-4444-4444-4444-444444444444.result.json", 120, true },
        { "44444444-4444-4444-4444-444444444444.json", 10, true },
        { "55555555-5555-5555-5555-555555555555.result.json", 30, true },
        { "notes.txt", 7200, true },
    };
    QStringList kept;
    for (const auto& entry : entries) {
        writeJobFile(QLatin1StringView(entry.name), "{}");
        setAge(jobFile(QLatin1StringView(entry.name)), entry.age);
        if (entry.kept)
            kept.append(QLatin1StringView(entry.name));
    }
    kept.sort();

    EXPECT_EQ(intake->collectGarbage(3600, 60), 3);
    EXPECT_EQ(jobFiles(), kept);
    EXPECT_TRUE(log.hasInfo(QStringLiteral("Collected 3 stale/orphan job file(s)")));

    const qsizetype lines = log.infos.size();
    // A pass that finds nothing returns 0 and adds no log line.
    EXPECT_EQ(intake->collectGarbage(3600, 60), 0);
    EXPECT_EQ(log.infos.size(), lines);
}

TEST_F(JobIntakeTest, AResultOutlivesItsStaleTicketByOnePass)
{
    auto intake = makeIntake();
    const QString ticket = QStringLiteral("66666666-6666-6666-6666-666666666666.json");
    const QString result = QStringLiteral("66666666-6666-6666-6666-666666666666.result.json");
    writeJobFile(ticket, "{}");
    writeJobFile(result, "{}");
    setAge(jobFile(ticket), 7200);
    setAge(jobFile(result), 120);

    // The first pass removes only the ticket: at 120 seconds the result is past the limit of 60,
    // but it does not yet count as an orphan. The next pass finds it without a ticket and removes
    // it.
    EXPECT_EQ(intake->collectGarbage(3600, 60), 1);
    EXPECT_EQ(jobFiles(), QStringList({ result }));
    EXPECT_EQ(intake->collectGarbage(3600, 60), 1);
    EXPECT_TRUE(jobFiles().isEmpty());
}

TEST_F(JobIntakeTest, ScheduledGarbageCollectionRepeats)
{
    auto intake = makeIntake();
    intake->scheduleGarbageCollection(20ms, 3600);
    EXPECT_TRUE(intake->isGarbageCollectionScheduled());

    // The second file is written only after the first is gone, so one pass cannot account for
    // both. A pass between writing and setAge() does no harm: the file is still new then and stays
    // for a later one.
    for (const char* name : { "first.json", "second.json.tmp" }) {
        writeJobFile(QLatin1StringView(name), "{}");
        setAge(jobFile(QLatin1StringView(name)), 7200);
        EXPECT_TRUE(waitUntil([&] { return !QFile::exists(jobFile(QLatin1StringView(name))); }, 10000)) << name;
    }

    // A new schedule replaces the old one: with a day's stale age an hour-old file stays.
    intake->scheduleGarbageCollection(10ms, 86400);
    writeJobFile(QStringLiteral("third.json"), "{}");
    setAge(jobFile(QStringLiteral("third.json")), 7200);
    // The condition never holds, so this simply lets 60 ms go by, time for several passes at 10
    // ms. The file's 7200 seconds exceed the old limit of 3600 but not the new one of 86400.
    waitUntil([] { return false; }, 60);
    EXPECT_TRUE(QFile::exists(jobFile(QStringLiteral("third.json"))));
}

TEST_F(JobIntakeTest, TheJobsDirectoryIsCreatedPrivate)
{
    JobIntake intake(10s, support.path());
    // The folder is expected to exist by the time its path has been returned, with no access for
    // group or others.
    const QString folder = intake.jobsDirectory();
    EXPECT_EQ(folder, jobsDirectory());
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700);

    // Without an override it is the application's "Jobs" support folder.
    TempFolder base;
    // The override is static and outlasts this test, so it is cleared again at the end.
    ApplicationFolders::setBaseDirectoryOverride(base.path());
    EXPECT_EQ(JobIntake().jobsDirectory(), ApplicationFolders::applicationSupport(QStringLiteral("Jobs")));
    EXPECT_TRUE(QDir(ApplicationFolders::applicationSupport(QStringLiteral("Jobs"))).exists());
    ApplicationFolders::setBaseDirectoryOverride({});
}
