// Runs the built `tavlon` launcher against a stand-in application (the real hand-off and job intake,
// answering as told), each test in its own home, data and runtime folders.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

#include <csignal>
#include <sys/stat.h>
#include <iostream>
#include <memory>

#include "BuildLocations.h"
#include "Jobs/JobTicket.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::killProcessesWithEnvironment;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;

namespace {

struct Finished {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// How long a started process may take to answer. Far more than it needs (a fraction of a second):
// a loaded two-core machine can stall a start for seconds.
constexpr int processTimeoutMilliseconds = 30'000;

class LauncherIntegrationTest : public ::testing::Test {
protected:
    // The launcher starts the application found next to itself: both go into one folder.
    static void SetUpTestSuite()
    {
        binaries_ = new TempFolder;
        QDir().mkdir(binaries_->filePath(QStringLiteral("bin")));
        ASSERT_TRUE(QFile::copy(tavlon::testing::builtProgram("tavlon"), launcherPath()));
        ASSERT_TRUE(QFile::copy(
            tavlon::testing::builtProgram("tavlon-test-application"), binaries_->filePath(QStringLiteral("bin/Tavlon"))));
    }
    static void TearDownTestSuite()
    {
        delete binaries_;
        binaries_ = nullptr;
    }
    static QString launcherPath() { return binaries_->filePath(QStringLiteral("bin/tavlon")); }

    void SetUp() override
    {
        for (const char* name : { "home", "data", "cache", "config", "tmp" })
            QDir().mkdir(root.filePath(QString::fromLatin1(name)));
        QDir().mkdir(root.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override
    {
        // What the stand-in application saw explains most failures.
        if (HasFailure())
            std::cerr << "Application events:\n" << root.read(QStringLiteral("events.log")).toStdString() << '\n';
        launchers.clear(); // QProcess kills what still runs
        for (const QJsonObject& event : events())
            ::kill(pid_t(event.value(QStringLiteral("pid")).toInteger()), SIGKILL);
        // An application that had not logged anything yet is found by its environment.
        killProcessesWithEnvironment(
            "TAVLON_TEST_APPLICATION_LOG", QFile::encodeName(root.filePath(QStringLiteral("events.log"))));
    }

    QProcessEnvironment environment(const QString& answer) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("TAVLON_TEST_APPLICATION_LOG"), root.filePath(QStringLiteral("events.log")));
        environment.insert(QStringLiteral("TAVLON_TEST_APPLICATION_ANSWER"), answer);
        // As git sets them for the tools it runs; the application must not inherit them.
        environment.insert(QStringLiteral("GIT_DIR"), root.filePath(QStringLiteral("repository/.git")));
        environment.insert(QStringLiteral("GIT_WORK_TREE"), root.filePath(QStringLiteral("repository")));
        environment.insert(QStringLiteral("GIT_CONFIG_PARAMETERS"), QStringLiteral("'core.pager=evil'"));
        environment.insert(QStringLiteral("GIT_EXTERNAL_DIFF"), QStringLiteral("tavlon"));
        environment.insert(QStringLiteral("GIT_PREFIX"), QStringLiteral("sub/"));
        environment.insert(QStringLiteral("GIT_DIFF_PATH_TOTAL"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("The User"));
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            environment.insert(it.key(), it.value());
        return environment;
    }

    QProcess* start(const QString& program, const QStringList& arguments, const QString& answer,
        const QByteArray& standardInput = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment(answer));
        process->setWorkingDirectory(root.path());
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(processTimeoutMilliseconds));
        process->write(standardInput);
        process->closeWriteChannel();
        launchers.push_back(std::move(process));
        return launchers.back().get();
    }
    QProcess* startLauncher(const QStringList& arguments, const QString& answer, const QByteArray& standardInput = {})
    {
        return start(launcherPath(), arguments, answer, standardInput);
    }

    static Finished finish(QProcess* process, int timeoutMilliseconds = processTimeoutMilliseconds)
    {
        EXPECT_TRUE(process->waitForFinished(timeoutMilliseconds));
        return { process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
            QString::fromUtf8(process->readAllStandardOutput()), QString::fromUtf8(process->readAllStandardError()) };
    }
    Finished runLauncher(const QStringList& arguments, const QString& answer, const QByteArray& standardInput = {})
    {
        return finish(startLauncher(arguments, answer, standardInput));
    }

    // The stand-in application's events, in order: {"event", "pid", "files"?, "roles"?, "id"?}.
    QList<QJsonObject> events() const
    {
        QList<QJsonObject> list;
        for (const QByteArray& line : root.read(QStringLiteral("events.log")).split('\n')) {
            if (!line.isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        }
        return list;
    }
    QList<QJsonObject> events(const QString& kind) const
    {
        QList<QJsonObject> list;
        for (const QJsonObject& event : events()) {
            if (event.value(QStringLiteral("event")).toString() == kind)
                list.append(event);
        }
        return list;
    }
    bool waitForEvents(const QString& kind, qsizetype count) const
    {
        return waitUntil([&] { return events(kind).size() >= count; }, processTimeoutMilliseconds);
    }

    QString jobsDirectory() const { return root.filePath(QStringLiteral("data/Tavlon/Jobs")); }
    QStringList jobFiles() const { return QDir(jobsDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QString file(const QString& name, const QByteArray& bytes = "text\n") const { return root.write(name, bytes); }

    static QStringList strings(const QJsonValue& value)
    {
        QStringList list;
        for (const QJsonValue& item : value.toArray())
            list.append(item.toString());
        list.sort();
        return list;
    }

    static mode_t modeOf(const QString& path)
    {
        struct stat info { };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    TempFolder root;
    std::vector<std::unique_ptr<QProcess>> launchers;
    // Variables the next started processes get besides the test's own.
    QMap<QString, QString> overrides;

private:
    static inline TempFolder* binaries_ = nullptr;
};

TEST_F(LauncherIntegrationTest, WaitingLauncherLeavesAReadableTicketAndEndsWhenTheApplicationIsKilled)
{
    const QString a = file(QStringLiteral("a"));
    const QString b = file(QStringLiteral("b"));
    QProcess* launcher = startLauncher({ "--wait", "a", "b" }, QStringLiteral("never"));
    ASSERT_TRUE(waitForEvents(QStringLiteral("job"), 1));

    const QStringList files = jobFiles();
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.first().endsWith(QLatin1String(".json")));
    QFile ticketFile(QDir(jobsDirectory()).filePath(files.first()));
    ASSERT_TRUE(ticketFile.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonObject ticket = QJsonDocument::fromJson(ticketFile.readAll(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(ticket.value(QStringLiteral("version")), QJsonValue(1));
    EXPECT_EQ(ticket.value(QStringLiteral("mode")), QJsonValue(QStringLiteral("diff")));
    EXPECT_EQ(ticket.value(QStringLiteral("roles")).toObject(),
        (QJsonObject { { a, QStringLiteral("left") }, { b, QStringLiteral("right") } }));
    EXPECT_EQ(ticket.value(QStringLiteral("wait")), QJsonValue(true));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(ticket.value(QStringLiteral("createdAt")).toString())
                    .hasMatch());
    EXPECT_EQ(files.first(), ticket.value(QStringLiteral("id")).toString() + QStringLiteral(".json"));
    EXPECT_EQ(
        ticket.value(QStringLiteral("id")).toString(), events(QStringLiteral("job")).first().value("id").toString());

    // The application dies with the job open: the launcher must not wait for ever.
    EXPECT_EQ(launcher->state(), QProcess::Running);
    ::kill(pid_t(events(QStringLiteral("primary")).first().value(QStringLiteral("pid")).toInteger()), SIGKILL);
    const Finished finished = finish(launcher);
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_TRUE(finished.standardError.contains(QLatin1String("Tavlon quit without answering the job")))
        << finished.standardError.toStdString();
    EXPECT_EQ(jobFiles(), QStringList()); // the unanswerable ticket is gone too
}

// An application that ends stops listening before it has answered every job (it waits for a save, for
// its background work): a probe then finds nobody listening while the process goes on. The launcher
// waits for the answer as long as that process lives, so that a merge saved on the way out is not
// reported to git as failed; an application that ends without answering still ends the wait.
TEST_F(LauncherIntegrationTest, ALauncherWaitsForTheAnswerOfAnApplicationThatIsEnding)
{
    struct Case {
        QString answer;
        int exitCode;
        QString message;
    };
    const QList<Case> cases = {
        { QStringLiteral("ending"), 0, QString() },
        { QStringLiteral("ending-silent"), 2, QStringLiteral("tavlon: Tavlon quit without answering the job\n") },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.answer.toStdString());
        TearDown();
        QFile::remove(root.filePath(QStringLiteral("events.log")));
        const Finished finished = runLauncher({ "--merge", "--output", file(QStringLiteral("merged")), "--base",
                                                  file(QStringLiteral("base")), "--", file(QStringLiteral("local")),
                                                  file(QStringLiteral("remote")) },
            test.answer);
        EXPECT_EQ(finished.exitCode, test.exitCode) << finished.standardError.toStdString();
        EXPECT_EQ(finished.standardError, test.message);
        EXPECT_EQ(events(QStringLiteral("stoppedListening")).size(), 1);
        EXPECT_EQ(jobFiles(), QStringList());
    }
}

TEST_F(LauncherIntegrationTest, ExitStatusFollowsTheApplicationsAnswer)
{
    const QString base = file(QStringLiteral("base"));
    const QString local = file(QStringLiteral("local"));
    const QString remote = file(QStringLiteral("remote"));
    const QString merged = file(QStringLiteral("merged"));
    const QStringList mergeArguments = { "--merge", "--output", merged, "--base", base, "--", local, remote };

    struct Case {
        QString answer;
        QStringList arguments;
        int exitCode;
    };
    const QList<Case> cases = {
        { "merged", mergeArguments, 0 },
        { "aborted", mergeArguments, 1 },
        { "aborted", { "--wait", local, remote }, 1 },
        { "merged", { "--wait", local, remote }, 0 },
        // Folder URLs are matched to the ticket's folder paths.
        { "merged", { "--wait", QFileInfo(file("one/x")).path(), QFileInfo(file("two/x")).path() }, 0 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE((test.answer + QLatin1Char(' ') + test.arguments.join(QLatin1Char(' '))).toStdString());
        TearDown(); // a fresh application for each answer
        QFile::remove(root.filePath(QStringLiteral("events.log")));
        const Finished finished = runLauncher(test.arguments, test.answer);
        EXPECT_EQ(finished.exitCode, test.exitCode) << finished.standardError.toStdString();
        EXPECT_EQ(jobFiles(), QStringList()); // ticket answered, result read and removed
        ASSERT_EQ(events(QStringLiteral("job")).size(), 1);
        EXPECT_EQ(strings(events(QStringLiteral("job")).first().value(QStringLiteral("roles"))).size(),
            test.arguments.contains(QStringLiteral("--merge")) ? 4 : 2);
    }
}

TEST_F(LauncherIntegrationTest, LauncherWithoutWaitReturnsOnceTheJobIsHandedOver)
{
    const QString a = file(QStringLiteral("a"));
    const QString b = file(QStringLiteral("b"));
    const Finished finished = runLauncher({ a, b }, QStringLiteral("never"));
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError.toStdString();
    ASSERT_TRUE(waitForEvents(QStringLiteral("job"), 1));
    EXPECT_EQ(strings(events(QStringLiteral("job")).first().value(QStringLiteral("files"))), QStringList({ a, b }));
    const QJsonObject primary = events(QStringLiteral("primary")).first();
    EXPECT_EQ(primary.value(QStringLiteral("inheritsGitRepository")), false);
    // What git sets for its tools stays with the job; who the user is goes on.
    EXPECT_EQ(primary.value(QStringLiteral("inheritsGitTooling")), false);
    EXPECT_EQ(primary.value(QStringLiteral("keepsGitIdentity")), true);
    // Started for a job: the application knows, and keeps its first-run sheet off the comparison.
    EXPECT_EQ(primary.value(QStringLiteral("startedForJob")), true);
}

TEST_F(LauncherIntegrationTest, LaunchesAtTheSameTimeShareOneApplication)
{
    QList<QStringList> pairs;
    for (int i = 0; i < 3; ++i)
        pairs.append({ file(QStringLiteral("left%1").arg(i)), file(QStringLiteral("right%1").arg(i)) });
    QList<QProcess*> started;
    for (const QStringList& pair : pairs)
        started.append(startLauncher(QStringList { "--wait" } + pair, QStringLiteral("merged")));
    for (QProcess* launcher : started) {
        const Finished finished = finish(launcher);
        EXPECT_EQ(finished.exitCode, 0) << finished.standardError.toStdString();
    }

    ASSERT_EQ(events(QStringLiteral("primary")).size(), 1);
    const auto primaryPid = events(QStringLiteral("primary")).first().value(QStringLiteral("pid"));
    QList<QStringList> jobs;
    for (const QJsonObject& job : events(QStringLiteral("job"))) {
        EXPECT_EQ(job.value(QStringLiteral("pid")), primaryPid);
        jobs.append(strings(job.value(QStringLiteral("roles"))));
    }
    std::sort(jobs.begin(), jobs.end());
    EXPECT_EQ(jobs, pairs);
    EXPECT_TRUE(events(QStringLiteral("error")).isEmpty());

    // Applications started together, with no instance running (only the socket the killed one left),
    // agree on one as well.
    TearDown();
    QFile::remove(root.filePath(QStringLiteral("events.log")));
    const QString app = QFileInfo(launcherPath()).absolutePath() + QStringLiteral("/Tavlon");
    QList<QProcess*> applications;
    QStringList given;
    for (int i = 0; i < 3; ++i) {
        given.append(file(QStringLiteral("x%1").arg(i)));
        applications.append(start(app, { given.last() }, QStringLiteral("never")));
    }
    EXPECT_TRUE(
        waitUntil([&] { return events(QStringLiteral("handedOff")).size() == 2; }, processTimeoutMilliseconds));
    ASSERT_EQ(events(QStringLiteral("primary")).size(), 1);
    QStringList arrived = strings(events(QStringLiteral("primary")).first().value(QStringLiteral("files")));
    EXPECT_TRUE(
        waitUntil([&] { return events(QStringLiteral("received")).size() == 2; }, processTimeoutMilliseconds));
    for (const QJsonObject& received : events(QStringLiteral("received")))
        arrived += strings(received.value(QStringLiteral("files")));
    arrived.sort();
    EXPECT_EQ(arrived, given);
}

TEST_F(LauncherIntegrationTest, PathsWithOddCharactersArriveUnchanged)
{
    const QStringList names = { "with space/one two.txt", "quote\"and'apostrophe", "%41.txt", "a&b=c?d#e.txt",
        "Grüße ñ 日本.txt", "tab\there" };
    QStringList paths;
    for (const QString& name : names)
        paths.append(file(name));
    // The first job starts the application, which then gets it through its socket like the later ones.
    for (qsizetype i = 0; i < paths.size(); i += 2) {
        const Finished finished = runLauncher({ "--wait", paths[i], paths[i + 1] }, QStringLiteral("merged"));
        EXPECT_EQ(finished.exitCode, 0) << finished.standardError.toStdString();
    }
    const QList<QJsonObject> jobs = events(QStringLiteral("job"));
    ASSERT_EQ(jobs.size(), 3);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        QStringList expected { paths[2 * i], paths[2 * i + 1] };
        expected.sort();
        EXPECT_EQ(strings(jobs[i].value(QStringLiteral("roles"))), expected);
        EXPECT_EQ(strings(jobs[i].value(QStringLiteral("files"))), expected);
    }
    EXPECT_EQ(strings(events(QStringLiteral("primary")).first().value(QStringLiteral("files"))), QStringList());
    EXPECT_TRUE(events(QStringLiteral("unmatched")).isEmpty());
}

TEST_F(LauncherIntegrationTest, PatchIsCopiedIntoAFileOfTheLauncher)
{
    const QByteArray patch = "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-old\n+new\n";
    const QString userPatch = file(QStringLiteral("mine.patch"), patch);
    struct Case {
        QStringList arguments;
        QByteArray standardInput;
        QString title; // the file's name unless one is given
    };
    for (const Case& test :
        { Case { { "--patch", "-", "--title", "From stdin" }, patch, QStringLiteral("From stdin") },
            Case { { "--patch", userPatch }, {}, QStringLiteral("mine.patch") } }) {
        SCOPED_TRACE(test.arguments.join(QLatin1Char(' ')).toStdString());
        const qsizetype before = events(QStringLiteral("job")).size();
        const Finished finished = runLauncher(test.arguments, QStringLiteral("never"), test.standardInput);
        EXPECT_EQ(finished.exitCode, 0) << finished.standardError.toStdString();
        ASSERT_TRUE(waitForEvents(QStringLiteral("job"), before + 1));
        const QJsonObject job = events(QStringLiteral("job")).last();
        const QString id = job.value(QStringLiteral("id")).toString();
        const QString copy = QDir(jobsDirectory()).filePath(id + QStringLiteral(".patch.tmp"));
        EXPECT_EQ(strings(job.value(QStringLiteral("roles"))), QStringList { copy });
        QFile copied(copy);
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        EXPECT_EQ(copied.readAll(), patch);
        const auto ticket
            = JobTicket::decode(root.read(QStringLiteral("data/Tavlon/Jobs/") + id + QStringLiteral(".json")));
        ASSERT_TRUE(ticket.has_value());
        EXPECT_EQ(ticket->mode, JobTicket::Mode::patch);
        EXPECT_EQ(ticket->labelTitle, test.title);
    }
    EXPECT_EQ(root.read(QStringLiteral("mine.patch")), patch);
}

TEST_F(LauncherIntegrationTest, FailuresEndWithAMessageAndLeaveNoTicket)
{
    const QString a = file(QStringLiteral("a"));
    const QString b = file(QStringLiteral("b"));

    const Finished help = runLauncher({ "--help" }, {});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.standardOutput.startsWith(QLatin1String("usage: tavlon")));

    const Finished usage = runLauncher({ a }, {});
    EXPECT_EQ(usage.exitCode, 64);
    EXPECT_TRUE(usage.standardError.startsWith(QLatin1String("tavlon: give two files or two folders to compare")));

    // A launcher with no application beside it.
    TempFolder alone;
    const QString lonely = alone.filePath(QStringLiteral("tavlon"));
    ASSERT_TRUE(QFile::copy(launcherPath(), lonely));
    const Finished missing = finish(start(lonely, { "--wait", a, b }, {}));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.standardError.contains(QLatin1String("Tavlon was not found at ") + alone.path()))
        << missing.standardError.toStdString();
    EXPECT_EQ(jobFiles(), QStringList());
}

TEST_F(LauncherIntegrationTest, ALauncherWhoseJobsFolderDiffersFromTheApplicationsIsToldSo)
{
    const QString a = file(QStringLiteral("a"));
    const QString b = file(QStringLiteral("b"));
    ASSERT_EQ(runLauncher({ a, b }, QStringLiteral("never")).exitCode, 0);
    ASSERT_TRUE(waitForEvents(QStringLiteral("job"), 1));

    // The same user in a terminal with another data folder: its tickets go elsewhere.
    const QString otherData = root.filePath(QStringLiteral("other-data"));
    overrides.insert(QStringLiteral("XDG_DATA_HOME"), otherData);
    const Finished finished = runLauncher({ "--wait", a, b }, QStringLiteral("never"));
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_EQ(finished.standardError.count(QLatin1Char('\n')), 1) << finished.standardError.toStdString();
    EXPECT_TRUE(finished.standardError.startsWith(QStringLiteral("tavlon: The running Tavlon reads its jobs from %1, "
                                                                 "not from %2")
                                                      .arg(jobsDirectory(), otherData + QStringLiteral("/Tavlon/Jobs"))))
        << finished.standardError.toStdString();
    EXPECT_EQ(QDir(otherData + QStringLiteral("/Tavlon/Jobs")).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(events(QStringLiteral("job")).size(), 1);
}

TEST_F(LauncherIntegrationTest, AnAnswerThatCannotBeWrittenEndsTheWaitWithAMessage)
{
    const Finished finished = runLauncher(
        { "--wait", file(QStringLiteral("a")), file(QStringLiteral("b")) }, QStringLiteral("blocked"));
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_EQ(finished.standardError, QStringLiteral("tavlon: Tavlon could not deliver its answer to this job\n"));
}

TEST_F(LauncherIntegrationTest, FifoAndHugeFilesInTheJobsFolderStallNothing)
{
    QDir().mkpath(jobsDirectory());
    const QString fifo = QDir(jobsDirectory()).filePath(JobTicket::ticketFileName(QUuid::createUuid()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        QFile huge(QDir(jobsDirectory()).filePath(JobTicket::ticketFileName(QUuid::createUuid())));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(300LL * 1024 * 1024));
    }
    const Finished finished
        = runLauncher({ "--wait", file(QStringLiteral("a")), file(QStringLiteral("b")) }, QStringLiteral("merged"));
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError.toStdString();
    EXPECT_EQ(events(QStringLiteral("job")).size(), 1);
}

TEST_F(LauncherIntegrationTest, EveryJobFileIsPrivateToTheUser)
{
    // A jobs folder that an earlier version left open to others is closed.
    QDir().mkpath(jobsDirectory());
    ASSERT_EQ(::chmod(QFile::encodeName(jobsDirectory()).constData(), 0755), 0);
    const mode_t previous = ::umask(0);
    const Finished finished = runLauncher({ "--patch", "-" }, QStringLiteral("never"), "--- a/x\n+++ b/x\n");
    ::umask(previous);
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError.toStdString();
    ASSERT_TRUE(waitForEvents(QStringLiteral("job"), 1));
    EXPECT_EQ(modeOf(jobsDirectory()), 0700u);
    const QStringList files = jobFiles();
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString(); // the ticket and the patch copy
    for (const QString& name : files)
        EXPECT_EQ(modeOf(QDir(jobsDirectory()).filePath(name)), 0600u) << name.toStdString();
}

} // namespace
