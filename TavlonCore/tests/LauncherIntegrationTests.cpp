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
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "BuildLocations.h"
#include "Integrations/IntegrationInstaller.h"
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

TEST_F(LauncherIntegrationTest, ANameThatIsNotUTF8IsRefusedNotTakenForAnotherFile)
{
    // "caf\xe9" read as UTF-8 is "caf\uFFFD", the name of another file here.
    const QByteArray folder = QFile::encodeName(root.path());
    for (const QByteArray& name : { QByteArray("caf\xe9.txt"), QByteArray("caf\xef\xbf\xbd.txt") }) {
        const int descriptor = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(descriptor, 0);
        ::close(descriptor);
    }
    const QString other = file(QStringLiteral("other.txt"));
    // Only a shell hands over bytes that are not UTF-8; the words are fixed, the names its arguments.
    const Finished finished = finish(start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("exec \"$0\" --wait -- \"$(printf 'caf\\351.txt')\" \"$1\""),
            launcherPath(), other },
        QStringLiteral("merged")));
    EXPECT_EQ(finished.exitCode, 64);
    EXPECT_EQ(finished.standardError,
        QStringLiteral("tavlon: caf\uFFFD.txt: the name is not valid UTF-8; Tavlon cannot open it\n"));
    EXPECT_TRUE(events(QStringLiteral("job")).isEmpty());
    EXPECT_EQ(jobFiles(), QStringList());
}

// A launcher waiting on an application that is starting, or that was killed and replaced by a new
// instance before the launcher looked again, ends with a message and a failure, never waits for ever.
TEST_F(LauncherIntegrationTest, AWaitingLauncherEndsWhenTheApplicationItStartedVanishes)
{
    const Finished finished
        = runLauncher({ "--wait", file(QStringLiteral("a")), file(QStringLiteral("b")) }, QStringLiteral("vanish"));
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_EQ(finished.standardError, QStringLiteral("tavlon: Tavlon was started but did not take the job\n"));
    EXPECT_EQ(events(QStringLiteral("vanished")).size(), 1);
    EXPECT_EQ(jobFiles(), QStringList());
}

TEST_F(LauncherIntegrationTest, AWaitingLauncherEndsWhenAnotherInstanceReplacesTheKilledApplication)
{
    // Both instances outlive the launcher by far: the first is killed, the second answers nothing.
    overrides.insert(QStringLiteral("TAVLON_TEST_APPLICATION_LIFETIME"), QStringLiteral("120"));
    QProcess* launcher
        = startLauncher({ "--wait", file(QStringLiteral("a")), file(QStringLiteral("b")) }, QStringLiteral("never"));
    ASSERT_TRUE(waitForEvents(QStringLiteral("job"), 1));

    // Held between two of its looks at the application: the first instance is killed and a new one
    // takes the socket in the meantime.
    ::kill(pid_t(launcher->processId()), SIGSTOP);
    const pid_t first = pid_t(events(QStringLiteral("primary")).first().value(QStringLiteral("pid")).toInteger());
    ::kill(first, SIGKILL);
    const auto ended = [first] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(first));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close >= 0 && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X');
    };
    EXPECT_TRUE(waitUntil(ended, processTimeoutMilliseconds));
    start(QFileInfo(launcherPath()).absolutePath() + QStringLiteral("/Tavlon"), {}, QStringLiteral("never"));
    ASSERT_TRUE(waitForEvents(QStringLiteral("primary"), 2));
    ::kill(pid_t(launcher->processId()), SIGCONT);

    const Finished finished = finish(launcher);
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_EQ(finished.standardError, QStringLiteral("tavlon: Tavlon quit without answering the job\n"));
    EXPECT_EQ(jobFiles(), QStringList());
    // The new instance was never given the job.
    EXPECT_EQ(events(QStringLiteral("job")).size(), 1);
    for (const QJsonObject& received : events(QStringLiteral("received")))
        EXPECT_EQ(received.value(QStringLiteral("pid")).toInteger(), first);
}

// The application that took the job stops listening as it ends, and a new instance is started and
// takes the socket before the waiting launcher looks again: the job is still with the ending one,
// which answers a moment later, and the launcher waits for that answer rather than ending at the
// sight of another listener.
TEST_F(LauncherIntegrationTest, AWaitingLauncherStillHearsAnEndingApplicationWhenANewInstanceListens)
{
    overrides.insert(QStringLiteral("TAVLON_TEST_APPLICATION_LIFETIME"), QStringLiteral("120"));
    QProcess* launcher = startLauncher({ "--merge", "--output", file(QStringLiteral("merged")), "--base",
                                           file(QStringLiteral("base")), "--", file(QStringLiteral("local")),
                                           file(QStringLiteral("remote")) },
        QStringLiteral("ending"));
    ASSERT_TRUE(waitForEvents(QStringLiteral("job"), 1));
    // Held between two of its looks at the application while the new instance takes the socket.
    ::kill(pid_t(launcher->processId()), SIGSTOP);
    ASSERT_TRUE(waitForEvents(QStringLiteral("stoppedListening"), 1));
    start(QFileInfo(launcherPath()).absolutePath() + QStringLiteral("/Tavlon"), {}, QStringLiteral("never"));
    ASSERT_TRUE(waitForEvents(QStringLiteral("primary"), 2));
    ::kill(pid_t(launcher->processId()), SIGCONT);

    const Finished finished = finish(launcher);
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError.toStdString();
    EXPECT_EQ(finished.standardError, QString());
    EXPECT_EQ(jobFiles(), QStringList());
    EXPECT_EQ(events(QStringLiteral("job")).size(), 1);
}

// ----- Driven by the real git: `git difftool` and `git mergetool` with the integration's own
// configuration, on generated repositories whose names git hands over as raw bytes.

// Names git hands to its tools as they are: spaces, quotes, shell characters, leading dashes (one
// that reads as the launcher's own options too), a line feed, bytes that are not UTF-8, deep folders.
const QList<QByteArray> awkwardNames = {
    "plain.txt",
    "with space.txt",
    "quote\"d.txt",
    "it's here.txt",
    "-dash.txt",
    "--help",
    "--wait",
    "new\nline.txt",
    "caf\xe9.txt",
    "deep/a/b/c/d/e/f/leaf.txt",
    "dir with space/in side.txt",
    "Gr\u00fc\u00dfe \u65e5\u672c.txt",
    "$HOME and `tick`.txt",
    "semi;colon & star*?.txt",
    "back\\slash.txt",
    ".hidden",
    "no extension",
    "a.b.c.txt",
    "tab\there.txt",
    "-dir/-nested.txt",
};

bool isUTF8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// A file (or, with `linkTarget`, a symbolic link) at a raw-byte path below `root`, with its folders.
void writeRaw(const QByteArray& root, const QByteArray& relative, const QByteArray& bytes, bool asLink = false)
{
    const QList<QByteArray> parts = relative.split('/');
    QByteArray folder = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folder += '/' + parts[i];
        ::mkdir(folder.constData(), 0755);
    }
    const QByteArray path = root + '/' + relative;
    ::unlink(path.constData());
    if (asLink) {
        ASSERT_EQ(::symlink(bytes.constData(), path.constData()), 0) << path.constData();
        return;
    }
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0) << path.constData();
    ASSERT_EQ(::write(descriptor, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(descriptor);
}

QByteArray readRaw(const QByteArray& path)
{
    QByteArray bytes;
    const int descriptor = ::open(path.constData(), O_RDONLY);
    EXPECT_GE(descriptor, 0) << path.constData();
    char buffer[4096];
    for (ssize_t length; descriptor >= 0 && (length = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, length);
    if (descriptor >= 0)
        ::close(descriptor);
    return bytes;
}

// One line of `git diff --raw -z --no-abbrev`: a side git has no file for has the mode 000000; a
// side in the work tree has no object name (all zeros).
struct RawChange {
    char status = 0;
    QByteArray oldMode, newMode, oldObject, newObject, oldPath, newPath;
};

QList<RawChange> parseRaw(const QByteArray& output)
{
    QList<RawChange> changes;
    const QList<QByteArray> fields = output.split('\0');
    for (qsizetype i = 0; i + 1 < fields.size();) {
        const QList<QByteArray> header = fields[i++].mid(1).split(' ');
        RawChange change { header[4].at(0), header[0], header[1], header[2], header[3], fields[i], fields[i] };
        ++i;
        if (change.status == 'R' || change.status == 'C')
            change.newPath = fields[i++];
        changes.append(change);
    }
    return changes;
}

class LauncherGitSweepTest : public LauncherIntegrationTest {
protected:
    struct GitRun {
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
    };

    void SetUp() override
    {
        LauncherIntegrationTest::SetUp();
        globalConfig = root.write(QStringLiteral("gitconfig"), {});
        // The integration's own five values, written by the installer into a global file of this test.
        IntegrationInstaller installer(QFileInfo(QFileInfo(launcherPath()).path()).path());
        installer.environment = gitEnvironment();
        const auto installed = installer.installGit();
        ASSERT_TRUE(installed.has_value());
    }

    QMap<QString, QString> gitEnvironment() const
    {
        return { { QStringLiteral("GIT_CONFIG_GLOBAL"), globalConfig },
            { QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1") } };
    }

    // git as the user runs it: the launcher first on the search path, none of the variables git sets
    // for its tools, the test's own global configuration.
    GitRun git(const QByteArray& repository, const QStringList& arguments) const
    {
        QProcessEnvironment environment = this->environment(QStringLiteral("scripted"));
        for (const char* name : { "GIT_DIR", "GIT_WORK_TREE", "GIT_CONFIG_PARAMETERS", "GIT_EXTERNAL_DIFF",
                 "GIT_PREFIX", "GIT_DIFF_PATH_TOTAL" })
            environment.remove(QString::fromLatin1(name));
        const QMap<QString, QString> configuration = gitEnvironment();
        for (auto it = configuration.cbegin(); it != configuration.cend(); ++it)
            environment.insert(it.key(), it.value());
        environment.insert(QStringLiteral("PATH"),
            QFileInfo(launcherPath()).path() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("user@example.com"));
        environment.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("The User"));
        environment.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("user@example.com"));
        environment.insert(QStringLiteral("GIT_MERGE_AUTOEDIT"), QStringLiteral("no"));
        // The stand-in application outlives one launcher: the whole sweep runs against one instance.
        environment.insert(QStringLiteral("TAVLON_TEST_APPLICATION_LIFETIME"), QStringLiteral("600"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QFile::decodeName(repository));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral("git"), arguments);
        EXPECT_TRUE(process.waitForFinished(120'000));
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError() };
    }
    QByteArray gitOutput(const QByteArray& repository, const QStringList& arguments) const
    {
        const GitRun run = git(repository, arguments);
        EXPECT_EQ(run.exitCode, 0) << "git " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                                   << run.standardError.toStdString();
        return run.standardOutput;
    }

    // What a side of a change holds for git: none without a file, a work-tree file as it is on disk (a
    // link as its target's name, as git hands it over), else the object's bytes.
    std::optional<QByteArray> side(
        const QByteArray& repository, const QByteArray& mode, const QByteArray& object, const QByteArray& path) const
    {
        if (mode == "000000")
            return std::nullopt;
        if (object.count('0') == object.size()) {
            const QByteArray full = repository + '/' + path;
            if (mode == "120000") {
                QByteArray target(4096, '\0');
                const ssize_t length = ::readlink(full.constData(), target.data(), size_t(target.size()));
                return target.left(length);
            }
            return readRaw(full);
        }
        return gitOutput(
            repository, { QStringLiteral("cat-file"), QStringLiteral("blob"), QString::fromLatin1(object) });
    }

    QList<QJsonObject> eventsSince(qsizetype count) const { return events(QStringLiteral("job")).mid(count); }

    static std::optional<QByteArray> held(const QJsonObject& job, const QString& role)
    {
        const QJsonObject side = job.value(QStringLiteral("held")).toObject().value(role).toObject();
        if (side.isEmpty() || side.value(QStringLiteral("missing")).toBool())
            return std::nullopt;
        return QByteArray::fromBase64(side.value(QStringLiteral("bytes")).toString().toLatin1());
    }
    static QString heldPath(const QJsonObject& job, const QString& role)
    {
        return job.value(QStringLiteral("held"))
            .toObject()
            .value(role)
            .toObject()
            .value(QStringLiteral("path"))
            .toString();
    }

    // The empty file that stands for a side without a file, in the launcher's private temporary folder.
    QString emptyStandIn() const
    {
        return root.filePath(QStringLiteral("tmp/tavlon-%1/dev.hollowmere.tavlon.empty").arg(::getuid()));
    }
    // Bytes as a failure message shows them readably.
    static std::string shown(const std::optional<QByteArray>& bytes)
    {
        return bytes ? bytes->toPercentEncoding(" \n").toStdString() : std::string("<no file>");
    }

    // A folder's files and what they hold, one line each, as a failure message shows them. A name that
    // is not UTF-8 cannot be listed or opened through its decoded name, and is left out.
    static std::string listing(const QJsonObject& tree)
    {
        std::string text;
        for (auto it = tree.begin(); it != tree.end(); ++it) {
            if (!it.key().contains(QChar::ReplacementCharacter))
                text += it.key().toStdString() + " = " + shown(QByteArray::fromBase64(it.value().toString().toLatin1()))
                    + "\n";
        }
        return text;
    }

    QString globalConfig;
};

// A generated repository: random files with awkward names (text, binary, links) in a first commit, then
// a second commit that changes, removes, renames and adds some, then changes in the work tree.
struct GeneratedRepository {
    QByteArray path;
    QString first, second;
};

QByteArray generatedContent(std::mt19937& random, int serial)
{
    static const QList<QByteArray> words = { "alpha", "beta", "gamma", "delta", "\xc3\xa9t\xc3\xa9", "  indented", "" };
    QByteArray bytes;
    if (random() % 6 == 0) { // binary
        bytes = "bin" + QByteArray::number(serial);
        for (int i = 0, n = int(random() % 64); i < n; ++i)
            bytes += char(random() % 256);
        return bytes + '\0';
    }
    for (int line = 0, lines = 1 + int(random() % 6); line < lines; ++line)
        bytes += words[random() % words.size()] + ' ' + QByteArray::number(serial * 10 + line) + '\n';
    if (random() % 5 == 0)
        bytes.chop(1); // no line end at the end
    return bytes;
}

TEST_F(LauncherGitSweepTest, GitsDiffAndMergeToolsHandTheLauncherExactlyTheFilesGitMeans)
{
    // The generator's start: a failure prints the repository's number; rerun with the same start.
    constexpr unsigned start = 20261217;
    constexpr int repositories = 12;
    int serial = 0;
    for (int index = 0; index < repositories; ++index) {
        std::mt19937 random(start + unsigned(index));
        SCOPED_TRACE(QStringLiteral("generator start %1, repository %2").arg(start).arg(index).toStdString());
        const QByteArray repository = QFile::encodeName(root.filePath(QStringLiteral("repositories/%1").arg(index)));
        QDir().mkpath(QFile::decodeName(repository));
        gitOutput(
            repository, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") });

        // The first commit.
        QList<QByteArray> unused = awkwardNames;
        std::shuffle(unused.begin(), unused.end(), random);
        QMap<QByteArray, bool> tracked; // name → is a link
        for (int i = 0, n = 4 + int(random() % 3); i < n; ++i) {
            const QByteArray name = unused.takeFirst();
            const bool link = random() % 7 == 0;
            writeRaw(repository, name,
                link ? "target-" + QByteArray::number(++serial) : generatedContent(random, ++serial), link);
            tracked.insert(name, link);
        }
        gitOutput(repository, { QStringLiteral("add"), QStringLiteral("-A") });
        gitOutput(repository,
            { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first") });

        // The second: changed, removed, renamed and added files.
        for (auto it = tracked.cbegin(); it != tracked.cend(); ++it) {
            const QByteArray full = repository + '/' + it.key();
            switch (random() % 5) {
            case 0:
            case 1:
                writeRaw(repository, it.key(),
                    it.value() ? "retarget-" + QByteArray::number(++serial) : generatedContent(random, ++serial),
                    it.value());
                break;
            case 2:
                ::unlink(full.constData());
                break;
            case 3:
                if (!unused.isEmpty() && !it.value()) {
                    const QByteArray renamed = unused.takeFirst();
                    writeRaw(repository, renamed, readRaw(full) + (random() % 2 ? "" : "moved\n"));
                    ::unlink(full.constData());
                }
                break;
            default:
                break;
            }
        }
        for (int i = 0, n = 1 + int(random() % 2); i < n && !unused.isEmpty(); ++i)
            writeRaw(repository, unused.takeFirst(), generatedContent(random, ++serial));
        gitOutput(repository, { QStringLiteral("add"), QStringLiteral("-A") });
        gitOutput(repository,
            { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("second") });

        const auto checkDiffJobs = [&](const QStringList& range, const QList<QJsonObject>& jobs, const GitRun& run) {
            QStringList rawArguments { QStringLiteral("diff"), QStringLiteral("--raw"), QStringLiteral("-z"),
                QStringLiteral("--no-abbrev") };
            const QList<RawChange> changes = parseRaw(gitOutput(repository, rawArguments + range));
            qsizetype next = 0;
            for (const RawChange& change : changes) {
                SCOPED_TRACE(("change " + QByteArray(1, change.status) + ' ' + change.oldPath + " -> " + change.newPath)
                                 .toStdString());
                // A name that is not UTF-8 cannot reach Tavlon: the launcher says so and takes no job.
                if (!isUTF8(change.oldPath) || !isUTF8(change.newPath)) {
                    EXPECT_TRUE(run.standardError.contains("the name is not valid UTF-8"))
                        << run.standardError.toStdString();
                    continue;
                }
                ASSERT_LT(next, jobs.size()) << run.standardError.toStdString();
                const QJsonObject& job = jobs[next++];
                EXPECT_EQ(job.value(QStringLiteral("mode")).toString(), QStringLiteral("diff"));
                // The side git has no file for ("/dev/null") is the empty stand-in.
                for (const auto& [role, expected] :
                    { std::pair {
                          QStringLiteral("left"), side(repository, change.oldMode, change.oldObject, change.oldPath) },
                        std::pair { QStringLiteral("right"),
                            side(repository, change.newMode, change.newObject, change.newPath) } }) {
                    EXPECT_EQ(shown(held(job, role)), shown(expected.value_or(QByteArray()))) << role.toStdString();
                    if (!expected)
                        EXPECT_EQ(heldPath(job, role), emptyStandIn()) << role.toStdString();
                }
                // A work-tree side is the user's own file, not a copy.
                if (change.newMode != "000000" && change.newObject.count('0') == change.newObject.size()
                    && change.newMode != "120000")
                    EXPECT_EQ(
                        heldPath(job, QStringLiteral("right")), QFile::decodeName(repository + '/' + change.newPath));
            }
            EXPECT_EQ(next, jobs.size());
            for (const QJsonObject& job : jobs) {
                for (const QString& path : strings(job.value(QStringLiteral("roles"))))
                    EXPECT_FALSE(path.contains(QChar::ReplacementCharacter)) << path.toStdString();
            }
        };

        // One file at a time, between the two commits.
        const QString first = QString::fromLatin1(
            gitOutput(repository, { QStringLiteral("rev-parse"), QStringLiteral("HEAD~1") }).trimmed());
        const QString second = QString::fromLatin1(
            gitOutput(repository, { QStringLiteral("rev-parse"), QStringLiteral("HEAD") }).trimmed());
        {
            SCOPED_TRACE("git difftool FIRST SECOND");
            const qsizetype before = events(QStringLiteral("job")).size();
            const GitRun run = git(repository, { QStringLiteral("difftool"), QStringLiteral("-y"), first, second });
            EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
            checkDiffJobs({ first, second }, eventsSince(before), run);
        }

        // The work tree against the index: the launcher gets the user's own files.
        for (const QByteArray& name : tracked.keys()) {
            struct stat status { };
            if (random() % 2 == 0 && ::lstat((repository + '/' + name).constData(), &status) == 0
                && S_ISREG(status.st_mode))
                writeRaw(repository, name, "edited in the work tree " + QByteArray::number(++serial) + "\n");
        }
        {
            SCOPED_TRACE("git difftool (work tree)");
            const qsizetype before = events(QStringLiteral("job")).size();
            const GitRun run = git(repository, { QStringLiteral("difftool"), QStringLiteral("-y") });
            EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
            checkDiffJobs({}, eventsSince(before), run);
        }

        // Both commits as two folders.
        {
            SCOPED_TRACE("git difftool --dir-diff FIRST SECOND");
            const qsizetype before = events(QStringLiteral("job")).size();
            const GitRun run = git(repository,
                { QStringLiteral("difftool"), QStringLiteral("--dir-diff"), QStringLiteral("-y"), first, second });
            EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
            const QList<QJsonObject> jobs = eventsSince(before);
            ASSERT_EQ(jobs.size(), 1) << run.standardError.toStdString();
            EXPECT_EQ(jobs.first().value(QStringLiteral("mode")).toString(), QStringLiteral("folder"));
            QJsonObject expectedLeft, expectedRight;
            for (const RawChange& change : parseRaw(gitOutput(repository,
                     { QStringLiteral("diff"), QStringLiteral("--raw"), QStringLiteral("-z"),
                         QStringLiteral("--no-abbrev"), first, second }))) {
                // git writes a link into the folder as a file of its target's name and a line feed.
                if (auto bytes = side(repository, change.oldMode, change.oldObject, change.oldPath);
                    bytes && isUTF8(change.oldPath))
                    expectedLeft.insert(QFile::decodeName(change.oldPath),
                        QString::fromLatin1((*bytes + (change.oldMode == "120000" ? "\n" : "")).toBase64()));
                if (auto bytes = side(repository, change.newMode, change.newObject, change.newPath);
                    bytes && isUTF8(change.newPath))
                    expectedRight.insert(QFile::decodeName(change.newPath),
                        QString::fromLatin1((*bytes + (change.newMode == "120000" ? "\n" : "")).toBase64()));
            }
            const QJsonObject held = jobs.first().value(QStringLiteral("held")).toObject();
            EXPECT_EQ(listing(held.value(QStringLiteral("left")).toObject().value(QStringLiteral("tree")).toObject()),
                listing(expectedLeft));
            EXPECT_EQ(listing(held.value(QStringLiteral("right")).toObject().value(QStringLiteral("tree")).toObject()),
                listing(expectedRight));
        }

        // A merge with conflicts in several files, each saved or left alone by the application.
        const QByteArray merging = repository + "-merge";
        QDir().mkpath(QFile::decodeName(merging));
        gitOutput(
            merging, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") });
        QList<QByteArray> conflicted;
        QList<QByteArray> mergeNames = awkwardNames;
        // Beyond git's merge tool itself, so never reaching a tool: a name git quotes whatever
        // core.quotePath says (a quote, a backslash, a control character), which the tool then does
        // not find, and a folder with a leading dash (`dirname` takes it as an option).
        mergeNames.removeIf([](const QByteArray& name) {
            return name.startsWith("-dir/") || std::any_of(name.begin(), name.end(), [](char c) {
                return c == '"' || c == '\\' || uchar(c) < 0x20;
            });
        });
        std::shuffle(mergeNames.begin(), mergeNames.end(), random);
        for (int i = 0, n = 2 + int(random() % 2); i < n; ++i) {
            conflicted.append(mergeNames[i]);
            writeRaw(merging, mergeNames[i], "base " + QByteArray::number(++serial) + "\ncommon\n");
        }
        gitOutput(merging, { QStringLiteral("add"), QStringLiteral("-A") });
        gitOutput(
            merging, { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base") });
        gitOutput(merging,
            { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("theirs") });
        for (const QByteArray& name : conflicted)
            writeRaw(merging, name, "theirs " + QByteArray::number(++serial) + "\ncommon\n");
        gitOutput(merging,
            { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"), QStringLiteral("theirs") });
        gitOutput(merging, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main") });
        // "#abort" in our side has the application close the merge without saving.
        for (const QByteArray& name : conflicted)
            writeRaw(merging, name,
                (random() % 3 == 0 ? "#abort\n" : "ours ") + QByteArray::number(++serial) + "\ncommon\n");
        gitOutput(
            merging, { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"), QStringLiteral("ours") });
        EXPECT_NE(
            git(merging, { QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("theirs") }).exitCode, 0);

        // What git means for each conflicted file, in the order its merge tool takes them.
        struct Conflict {
            QByteArray path, base, local, remote, marked;
        };
        QList<Conflict> conflicts;
        for (const QByteArray& path : gitOutput(merging,
                 { QStringLiteral("diff"), QStringLiteral("--name-only"), QStringLiteral("-z"),
                     QStringLiteral("--diff-filter=U") })
                                          .split('\0')) {
            if (path.isEmpty())
                continue;
            const auto stage = [&](int number) {
                return gitOutput(merging,
                    { QStringLiteral("cat-file"), QStringLiteral("blob"),
                        QStringLiteral(":%1:").arg(number) + QFile::decodeName(path) });
            };
            if (!isUTF8(path)) {
                conflicts.append({ path, {}, readRaw(merging + '/' + path), {}, readRaw(merging + '/' + path) });
                continue;
            }
            conflicts.append({ path, stage(1), stage(2), stage(3), readRaw(merging + '/' + path) });
        }
        EXPECT_EQ(conflicts.size(), conflicted.size());

        {
            SCOPED_TRACE("git mergetool");
            const qsizetype before = events(QStringLiteral("job")).size();
            const GitRun run = git(merging, { QStringLiteral("mergetool"), QStringLiteral("-y") });
            const QList<QJsonObject> jobs = eventsSince(before);
            const QByteArray unmerged = gitOutput(merging,
                { QStringLiteral("diff"), QStringLiteral("--name-only"), QStringLiteral("-z"),
                    QStringLiteral("--diff-filter=U") });
            const QList<QByteArray> stillConflicted = unmerged.split('\0');
            bool anyLeft = false;
            qsizetype next = 0;
            for (const Conflict& conflict : conflicts) {
                SCOPED_TRACE(("conflict " + conflict.path).toStdString());
                // After a merge that failed, git asks whether to go on; with no one to answer, it stops.
                const bool reachesTavlon = !anyLeft && isUTF8(conflict.path);
                bool saved = false;
                if (reachesTavlon) {
                    ASSERT_LT(next, jobs.size()) << run.standardError.toStdString();
                    const QJsonObject& job = jobs[next++];
                    EXPECT_EQ(job.value(QStringLiteral("mode")).toString(), QStringLiteral("merge"));
                    EXPECT_EQ(
                        heldPath(job, QStringLiteral("output")), QFile::decodeName(merging + '/' + conflict.path));
                    EXPECT_EQ(shown(held(job, QStringLiteral("output"))), shown(conflict.marked));
                    const QByteArray local = held(job, QStringLiteral("local")).value_or("<no file>");
                    const QByteArray remote = held(job, QStringLiteral("remote")).value_or("<no file>");
                    // git's merge tool (2.39) gives a name with a leading dash to `git checkout-index`
                    // without "--", which takes it as an option: its three copies are then empty.
                    const bool gitCopiesEmpty = conflict.path.startsWith('-') && local.isEmpty();
                    EXPECT_EQ(
                        shown(held(job, QStringLiteral("base"))), shown(gitCopiesEmpty ? QByteArray() : conflict.base));
                    EXPECT_EQ(shown(local), shown(gitCopiesEmpty ? QByteArray() : conflict.local));
                    EXPECT_EQ(shown(remote), shown(gitCopiesEmpty ? QByteArray() : conflict.remote));
                    saved = !local.startsWith("#abort\n");
                    // Saved: resolved, holding exactly what was saved. Otherwise git trusts the exit
                    // status and leaves the file conflicted, as it was.
                    EXPECT_EQ(
                        shown(readRaw(merging + '/' + conflict.path)), shown(saved ? local + remote : conflict.marked));
                } else {
                    EXPECT_EQ(shown(readRaw(merging + '/' + conflict.path)), shown(conflict.marked));
                }
                EXPECT_EQ(stillConflicted.contains(conflict.path), !saved);
                anyLeft = anyLeft || !saved;
            }
            EXPECT_EQ(next, jobs.size());
            EXPECT_EQ(run.exitCode != 0, anyLeft) << run.standardError.toStdString();
        }
    }
}

} // namespace
