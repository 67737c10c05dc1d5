// Runs the built application (offscreen) and the built `tavlon` launcher the way users meet them:
// as git's difftool with the installed git configuration, with compare links and the Services
// entry, and at quit. Every test has its own home, data, cache, runtime and temporary folders; the
// application reports its open sessions and takes commands through its test hooks.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QUrlQuery>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <iostream>
#include <memory>
#include <vector>

#include "BuildLocations.h"
#include "Integrations/FileManagerActions.h"
#include "Integrations/IntegrationInstaller.h"
#include "Integrations/ShellQuoting.h"
#include "Jobs/JobTicket.h"
#include "Launch/SingleInstance.h"
#include "Reveal/DesktopEntry.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::killProcessesWithEnvironment;
using tavlon::testing::lastingFolderBase;
using tavlon::testing::TempFolder;
using tavlon::testing::trashedItems;
using tavlon::testing::waitUntil;

namespace {

// How long a started process may take to answer. Far more than it needs (a fraction of a second):
// a loaded two-core machine can stall a debug build's start for seconds.
constexpr int processTimeoutMilliseconds = 30'000;

class ApplicationEndToEndTest : public ::testing::Test {
protected:
    ApplicationEndToEndTest() = default;
    // Every folder of the test (home, data, temporary files…) made from this template.
    explicit ApplicationEndToEndTest(const QString& rootTemplate)
        : root(rootTemplate)
    {
    }

    void SetUp() override
    {
        for (const char* name : { "home", "data", "cache", "config", "tmp", "hooks" })
            QDir().mkdir(root.filePath(QString::fromLatin1(name)));
        QDir().mkdir(root.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override
    {
        // What the application reported explains most failures.
        if (HasFailure())
            std::cerr << "Application state:\n" << root.read(QStringLiteral("hooks/state.json")).toStdString() << '\n';
        processes.clear(); // QProcess kills what still runs
        if (const qint64 pid = applicationPid(); pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        // An application that had not reported itself yet is found by its environment.
        killProcessesWithEnvironment("TAVLON_TEST_HOOKS", QFile::encodeName(root.filePath(QStringLiteral("hooks"))));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), gitConfig());
        environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        environment.insert(QStringLiteral("PATH"),
            home() + QStringLiteral("/.local/bin:") + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TAVLON_TEST_HOOKS"), root.filePath(QStringLiteral("hooks")));
        environment.insert(extraEnvironment);
        return environment;
    }

    QProcess* start(const QString& program, const QStringList& arguments, const QString& workingDirectory = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->setWorkingDirectory(workingDirectory.isEmpty() ? root.path() : workingDirectory);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(processTimeoutMilliseconds));
        process->closeWriteChannel();
        processes.push_back(std::move(process));
        return processes.back().get();
    }
    QProcess* startApplication(const QStringList& arguments)
    {
        return start(tavlon::testing::builtProgram("Tavlon"), arguments);
    }
    QProcess* startLauncher(const QStringList& arguments)
    {
        return start(tavlon::testing::builtProgram("tavlon"), arguments);
    }
    // Starts a merge of one conflict through the launcher into `output`, takes the right side and
    // saves, and waits until the save is held (TAVLON_TEST_HOLD_SAVE set by the caller). The
    // launcher, or null (with the failure recorded) when a step did not come.
    QProcess* startMergeAndHoldItsSave(const QString& output)
    {
        QProcess* launcher = startLauncher({ "--merge", "--output", output, "--base",
            file(QStringLiteral("base"), "a\nb\nc\n"), "--", file(QStringLiteral("local"), "a\nours\nc\n"),
            file(QStringLiteral("remote"), "a\ntheirs\nc\n") });
        if (!waitForSessions(1)) {
            ADD_FAILURE() << "the merge did not open";
            return nullptr;
        }
        const QString id = sessions().first().value(QStringLiteral("id")).toString();
        const bool ready = waitUntil([&] {
            handOff({ QUrl(QStringLiteral("tavlon-test:state")) });
            return sessions().value(0).value(QStringLiteral("merge")).toObject().value(QStringLiteral("state")).toString()
                == QLatin1String("ready");
        }, processTimeoutMilliseconds);
        if (!ready) {
            ADD_FAILURE() << "the merge was never ready";
            return nullptr;
        }
        handOff({ QUrl(QStringLiteral("tavlon-test:merge-take-all?id=%1&side=right").arg(id)) });
        handOff({ QUrl(QStringLiteral("tavlon-test:merge-save?id=%1").arg(id)) });
        if (!waitUntil([&] { return QFileInfo::exists(root.filePath(QStringLiteral("hooks/save-held"))); },
                processTimeoutMilliseconds)) {
            ADD_FAILURE() << "the save was never held";
            return nullptr;
        }
        return launcher;
    }
    static int exitCodeOf(QProcess* process, int timeoutMilliseconds = processTimeoutMilliseconds)
    {
        // A process that ended while the test spun the event loop is already finished.
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(timeoutMilliseconds))
            return -2;
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    // The installed integration: the launcher linked into ~/.local/bin and git configured.
    void installIntegration() const
    {
        IntegrationInstaller installer(
            QFileInfo(QFileInfo(tavlon::testing::builtProgram("tavlon")).absolutePath()).absolutePath());
        installer.homeDirectory = home();
        installer.systemBinDirectory = root.filePath(QStringLiteral("no-system-bin"));
        installer.applicationSupportDirectory = root.filePath(QStringLiteral("data"));
        installer.environment = {
            { QStringLiteral("HOME"), home() },
            { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") },
            { QStringLiteral("SHELL"), QStringLiteral("/bin/sh") },
            { QStringLiteral("GIT_CONFIG_GLOBAL"), gitConfig() },
            { QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1") },
        };
        const auto cli = installer.installCLI();
        ASSERT_TRUE(cli) << cli.error().description().toStdString();
        const auto git = installer.installGit();
        ASSERT_TRUE(git) << git.error().description().toStdString();
    }

    // What the application's test hooks report.
    QJsonObject state() const
    {
        return QJsonDocument::fromJson(root.read(QStringLiteral("hooks/state.json"))).object();
    }
    qint64 applicationPid() const { return state().value(QStringLiteral("pid")).toInteger(); }
    QList<QJsonObject> sessions() const
    {
        QList<QJsonObject> list;
        for (const QJsonValue& session : state().value(QStringLiteral("sessions")).toArray())
            list.append(session.toObject());
        return list;
    }
    bool waitForSessions(qsizetype count) const
    {
        return waitUntil([&] { return sessions().size() == count; }, processTimeoutMilliseconds);
    }
    // The application, started by the launcher, is nobody's child here: once it has ended it may stay
    // a zombie until the system reaps it, which counts as ended.
    // The application takes a hand-off before it acts on it: its reports are waited for.
    bool waitForVisibleWindows(int count) const
    {
        return waitUntil(
            [&] { return state().value(QStringLiteral("visibleWindows")).toInt() == count; }, processTimeoutMilliseconds);
    }
    bool applicationIsRunning() const
    {
        const qint64 pid = applicationPid();
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid <= 0 || !status.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = status.readAll();
        const qsizetype end = line.lastIndexOf(')');
        return end >= 0 && line.size() > end + 2 && line[end + 2] != 'Z';
    }

    // Hands URLs to the running application, as a second start does.
    void handOff(const QList<QUrl>& urls) const
    {
        const auto delivered = SingleInstance::handOff(
            root.filePath(QStringLiteral("run/dev.hollowmere.tavlon/instance.socket")), urls, processTimeoutMilliseconds);
        ASSERT_TRUE(delivered) << delivered.error().toStdString();
        EXPECT_EQ(*delivered, SingleInstance::HandOff::delivered);
    }
    void closeSession(const QString& id) const
    {
        handOff({ QUrl(QStringLiteral("tavlon-test:close-session?id=%1").arg(id)) });
    }
    void quit() const { handOff({ QUrl(QStringLiteral("tavlon-test:quit")) }); }

    QStringList jobFiles() const
    {
        return QDir(root.filePath(QStringLiteral("data/Tavlon/Jobs")))
            .entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QString home() const { return root.filePath(QStringLiteral("home")); }
    QString gitConfig() const { return root.filePath(QStringLiteral("gitconfig")); }
    QString file(const QString& name, const QByteArray& bytes = "text\n") const
    {
        return root.write(QStringLiteral("files/") + name, bytes);
    }

    TempFolder root;
    // Set for the processes a test starts, over the ones above.
    QProcessEnvironment extraEnvironment;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(ApplicationEndToEndTest, GitDifftoolOpensATabAndGoesOnWhenTheTabCloses)
{
    GitRepository repository;
    repository.write(QStringLiteral("f.txt"), "one\ntwo\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("f.txt"), "one\nthree\n");
    repository.commitAll(QStringLiteral("second"));
    installIntegration();

    QProcess* git = start(QStringLiteral("git"), { "difftool", "-y", "HEAD~1", "--", "f.txt" }, repository.path());
    ASSERT_TRUE(waitForSessions(1)) << QString::fromUtf8(git->readAllStandardError()).toStdString();
    const QJsonObject session = sessions().first();
    EXPECT_EQ(session.value(QStringLiteral("right")).toString(), repository.path() + QStringLiteral("/f.txt"));
    EXPECT_TRUE(session.value(QStringLiteral("left")).toString().endsWith(QLatin1String("f.txt")));
    EXPECT_TRUE(session.value(QStringLiteral("title")).toString().contains(QLatin1String("f.txt")));
    const QStringList waiting = jobFiles();
    ASSERT_EQ(waiting.size(), 1) << waiting.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(JobTicket::isTicketFile(waiting.first()));
    EXPECT_EQ(git->state(), QProcess::Running); // git waits for the launcher, which waits for the tab

    closeSession(session.value(QStringLiteral("id")).toString());
    EXPECT_EQ(exitCodeOf(git), 0) << QString::fromUtf8(git->readAllStandardError()).toStdString();
    EXPECT_EQ(jobFiles(), QStringList());
    EXPECT_TRUE(sessions().isEmpty());

    // Starting it again without files brings the window forward; quitting ends it.
    EXPECT_TRUE(waitForVisibleWindows(1));
    handOff({});
    EXPECT_TRUE(waitForVisibleWindows(1));
    quit();
    EXPECT_TRUE(waitUntil([&] { return !applicationIsRunning(); }, processTimeoutMilliseconds));
}

TEST_F(ApplicationEndToEndTest, ClosingTheLastWindowAnswersTheWaitingLauncherAndEndsTheApplication)
{
    QProcess* application = startApplication({});
    ASSERT_TRUE(waitUntil([&] { return applicationPid() > 0; }, processTimeoutMilliseconds));
    handOff({}); // answered once the application listens; its report then counts the window
    ASSERT_TRUE(waitForVisibleWindows(1));
    QProcess* diff = startLauncher({ "--wait", file(QStringLiteral("a")), file(QStringLiteral("b")) });
    ASSERT_TRUE(waitForSessions(1));
    EXPECT_EQ(diff->state(), QProcess::Running);

    handOff({ QUrl(QStringLiteral("tavlon-test:close-windows")) });
    EXPECT_EQ(exitCodeOf(diff), 0); // answered as closing its tab answers it
    EXPECT_EQ(exitCodeOf(application), 0);
    EXPECT_EQ(jobFiles(), QStringList());
    EXPECT_TRUE(QString::fromUtf8(application->readAllStandardError()).contains(QLatin1String("Last window closed")));
}

TEST_F(ApplicationEndToEndTest, AFileGivenTwiceIsComparedWithItself)
{
    const QString same = file(QStringLiteral("same.txt"));
    QProcess* application = startApplication({ same, same });
    ASSERT_TRUE(waitForSessions(1));
    EXPECT_EQ(sessions().first().value(QStringLiteral("left")).toString(), same);
    EXPECT_EQ(sessions().first().value(QStringLiteral("right")).toString(), same);
    quit();
    EXPECT_EQ(exitCodeOf(application), 0);
}

// A write beyond the user's file-size limit (ulimit -f) fails as a full disk does: the application,
// with every unsaved edit, goes on.
TEST_F(ApplicationEndToEndTest, AFileSizeLimitFailsWritesButNeverEndsTheApplication)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setWorkingDirectory(root.path());
    // Room for the instance lock and the first report, not for a report that lists a comparison.
    process->setChildProcessModifier([] {
        const struct rlimit limit { 256, 256 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process->start(tavlon::testing::builtProgram("Tavlon"), {});
    ASSERT_TRUE(process->waitForStarted(processTimeoutMilliseconds));
    QProcess* application = process.get();
    processes.push_back(std::move(process));

    ASSERT_TRUE(waitUntil([&] { return applicationPid() > 0; }, processTimeoutMilliseconds));
    const QString longName = QString(120, QLatin1Char('a'));
    handOff({ QUrl::fromLocalFile(file(longName)), QUrl::fromLocalFile(file(QStringLiteral("b"))) });
    QByteArray log;
    EXPECT_TRUE(waitUntil(
        [&] {
            log += application->readAllStandardError();
            return log.contains("Loaded " + longName.toUtf8() + " vs b") || application->state() != QProcess::Running;
        },
        processTimeoutMilliseconds))
        << log.toStdString();
    EXPECT_EQ(application->state(), QProcess::Running) << log.toStdString();
    EXPECT_TRUE(sessions().isEmpty()); // the report listing the comparison could not be written
    quit();
    EXPECT_EQ(exitCodeOf(application), 0) << application->readAllStandardError().toStdString();
}

// A repository stopped in a merge with conflicts in f.txt: main and feature both changed the lines
// given. It lies outside every temporary location, so git's merge tool inputs are read in place.
struct ConflictedRepository {
    GitRepository repository { lastingFolderBase() + QStringLiteral("/merge-XXXXXX") };

    ConflictedRepository(const QByteArray& base, const QByteArray& ours, const QByteArray& theirs)
    {
        repository.write(QStringLiteral("f.txt"), base);
        repository.commitAll(QStringLiteral("base"));
        repository.git({ "checkout", "-q", "-b", "feature" });
        repository.write(QStringLiteral("f.txt"), theirs);
        repository.commitAll(QStringLiteral("theirs"));
        repository.git({ "checkout", "-q", "main" });
        repository.write(QStringLiteral("f.txt"), ours);
        repository.commitAll(QStringLiteral("ours"));
        QProcess merge;
        merge.setWorkingDirectory(repository.path());
        merge.start(QStringLiteral("git"), { "merge", "-q", "feature" });
        merge.waitForFinished(processTimeoutMilliseconds); // fails: the conflict is the point
    }
    QString path() const { return repository.path(); }
    QByteArray read() const
    {
        QFile file(repository.path() + QStringLiteral("/f.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray unmerged() const { return repository.git({ "ls-files", "-u" }); }
};

// `git mergetool` with the installed configuration, keeping its backup ("f.txt.orig") or not.
// git works on its own files beside f.txt once the launcher answers; whatever it prints is read.
class MergeToolEndToEndTest : public ApplicationEndToEndTest, public ::testing::WithParamInterface<bool> {
protected:
    // Home and data lie on the repository's file system: the leftovers the application sweeps go to
    // the test's own Trash ("data/Trash"), not to one at the top of that file system.
    MergeToolEndToEndTest()
        : ApplicationEndToEndTest(lastingFolderBase() + QStringLiteral("/e2e-XXXXXX"))
    {
    }

    bool keepsBackup() const { return GetParam(); }

    // Starts `git mergetool` on f.txt and waits for the merge to be shown; answers its session id.
    QString startMergeTool(const ConflictedRepository& repository)
    {
        installIntegration();
        repository.repository.git(
            { "config", "mergetool.keepBackup", keepsBackup() ? QStringLiteral("true") : QStringLiteral("false") });
        git = start(QStringLiteral("git"), { "mergetool", "--no-prompt", "f.txt" }, repository.path());
        if (!waitForSessions(1))
            return {};
        const QString id = sessions().first().value(QStringLiteral("id")).toString();
        const bool ready = waitUntil(
            [&] {
                handOff({ QUrl(QStringLiteral("tavlon-test:state")) });
                return mergeState(id).value(QStringLiteral("state")).toString() == QLatin1String("ready");
            },
            processTimeoutMilliseconds);
        return ready ? id : QString();
    }
    QJsonObject mergeState(const QString& id) const
    {
        for (const QJsonObject& session : sessions()) {
            if (session.value(QStringLiteral("id")).toString() == id)
                return session.value(QStringLiteral("merge")).toObject();
        }
        return {};
    }
    void command(const QString& name, const QString& id, const QString& extra = {})
    {
        handOff({ QUrl(QStringLiteral("tavlon-test:%1?id=%2%3").arg(name, id, extra)) });
    }
    // Closes the merge's tab as its close button does and, when the window asks "Finish this
    // merge?", answers with `button`; answers git's exit status.
    int closeTabAndFinish(const QString& id, const QString& button = {})
    {
        command(QStringLiteral("close-tab"), id);
        const QString socket = root.filePath(QStringLiteral("run/dev.hollowmere.tavlon/instance.socket"));
        QUrl press(QStringLiteral("tavlon-test:press"));
        press.setQuery(QUrlQuery { { QStringLiteral("title"), button } });
        // The question shows once the window has taken the close: press until git goes on. The
        // application ends with its last window, so a press may find nobody listening.
        waitUntil(
            [&] {
                if (!button.isEmpty())
                    SingleInstance::handOff(socket, { press }, 2000);
                return git->waitForFinished(100);
            },
            processTimeoutMilliseconds);
        return exitCodeOf(git);
    }
    QString gitOutput()
    {
        output += QString::fromUtf8(git->readAllStandardOutput() + git->readAllStandardError());
        return output;
    }
    // The dialogs the application shows now: object name, title and message.
    QList<QJsonObject> dialogs()
    {
        handOff({ QUrl(QStringLiteral("tavlon-test:state")) });
        QList<QJsonObject> list;
        for (const QJsonValue& dialog : state().value(QStringLiteral("dialogs")).toArray())
            list.append(dialog.toObject());
        return list;
    }
    // The dialog with this object name once it shows; empty when none came.
    QJsonObject waitForDialog(const QString& name)
    {
        QJsonObject found;
        waitUntil(
            [&] {
                for (const QJsonObject& dialog : dialogs()) {
                    if (dialog.value(QStringLiteral("name")).toString() == name)
                        found = dialog;
                }
                return !found.isEmpty();
            },
            processTimeoutMilliseconds);
        return found;
    }
    void press(const QString& button)
    {
        QUrl press(QStringLiteral("tavlon-test:press"));
        press.setQuery(QUrlQuery { { QStringLiteral("title"), button } });
        handOff({ press });
    }
    // Back in the merge after a question: no dialog shows, the tab is open and git still waits.
    bool isBackInTheMerge(const QString& id)
    {
        return waitUntil([&] { return dialogs().isEmpty(); }, processTimeoutMilliseconds) && sessions().size() == 1
            && sessions().first().value(QStringLiteral("id")).toString() == id && git->state() == QProcess::Running;
    }
    // git could not find, move or remove one of its own files.
    void expectGitFoundItsFiles()
    {
        const QString printed = gitOutput();
        EXPECT_FALSE(printed.contains(QLatin1String("cannot stat"))) << printed.toStdString();
        EXPECT_FALSE(printed.contains(QLatin1String("cannot remove"))) << printed.toStdString();
        EXPECT_FALSE(printed.contains(QLatin1String("No such file"))) << printed.toStdString();
    }
    QStringList toolFiles(const ConflictedRepository& repository) const
    {
        return QDir(repository.path())
            .entryList({ QStringLiteral("f_BASE_*"), QStringLiteral("f_LOCAL_*"), QStringLiteral("f_REMOTE_*"),
                           QStringLiteral("f_BACKUP_*") },
                QDir::Files | QDir::Hidden);
    }
    bool hasBackup(const ConflictedRepository& repository) const
    {
        return QFile::exists(repository.path() + QStringLiteral("/f.txt.orig"));
    }

    QProcess* git = nullptr;
    QString output;
};

INSTANTIATE_TEST_SUITE_P(KeepBackup, MergeToolEndToEndTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "KeepsBackup" : "NoBackup"; });

TEST_P(MergeToolEndToEndTest, SavedMergeIsStagedAndGitTidiesUpItsOwnFiles)
{
    const ConflictedRepository repository("a\nb\nc\n", "a\nours\nc\n", "a\ntheirs\nc\n");
    const QByteArray conflicted = repository.read();
    // A backup and an input of an earlier run that never finished are leftovers; a file of such a
    // name that git tracks is the user's.
    const QString staleBackup = repository.repository.write(QStringLiteral("f.txt.orig"), "stale\n");
    const QString staleInput = repository.repository.write(QStringLiteral("f_LOCAL_1.txt"), "stale\n");
    repository.repository.write(QStringLiteral("f_BASE_3.txt"), "the user's\n");
    repository.repository.git({ "add", "f_BASE_3.txt" });
    const QString id = startMergeTool(repository);
    ASSERT_FALSE(id.isEmpty()) << gitOutput().toStdString();
    EXPECT_EQ(mergeState(id).value(QStringLiteral("unresolved")).toInt(), 1);
    // The merge knows the git operation it came from, for the window's banner.
    EXPECT_TRUE(waitUntil(
        [&] {
            handOff({ QUrl(QStringLiteral("tavlon-test:state")) });
            return mergeState(id).value(QStringLiteral("gitOperation")).toString() == QLatin1String("merge");
        },
        processTimeoutMilliseconds));
    // git's inputs and its backup lie beside the file while the tool runs.
    QStringList gitsFiles = toolFiles(repository);
    EXPECT_TRUE(gitsFiles.removeOne(QStringLiteral("f_LOCAL_1.txt")));
    EXPECT_TRUE(gitsFiles.removeOne(QStringLiteral("f_BASE_3.txt")));
    EXPECT_EQ(gitsFiles.size(), 4) << gitsFiles.join(QLatin1Char(' ')).toStdString();

    command(QStringLiteral("merge-take-all"), id, QStringLiteral("&side=right"));
    command(QStringLiteral("merge-save"), id);
    // The application acts on a hand-off after it took it.
    EXPECT_TRUE(waitUntil([&] { return repository.read() == "a\ntheirs\nc\n"; }, processTimeoutMilliseconds));
    EXPECT_EQ(mergeState(id).value(QStringLiteral("unresolved")).toInt(), 0);
    // Right after writing the file the save sweeps the earlier run; this run's files are still git's.
    QStringList kept = gitsFiles + QStringList { QStringLiteral("f_BASE_3.txt") };
    kept.sort();
    EXPECT_TRUE(waitUntil([&] { return toolFiles(repository) == kept; }, processTimeoutMilliseconds))
        << toolFiles(repository).join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(hasBackup(repository));
    // Swept into the Trash, from where they can be put back.
    EXPECT_TRUE(waitUntil([&] { return trashedItems(root.filePath(QStringLiteral("data/Trash"))).size() == 2; },
        processTimeoutMilliseconds));
    EXPECT_EQ(trashedItems(root.filePath(QStringLiteral("data/Trash"))),
        (QMap<QString, QByteArray> { { staleBackup, "stale\n" }, { staleInput, "stale\n" } }));

    EXPECT_EQ(closeTabAndFinish(id), 0) << gitOutput().toStdString();
    expectGitFoundItsFiles();
    EXPECT_EQ(repository.read(), "a\ntheirs\nc\n");
    EXPECT_TRUE(repository.unmerged().isEmpty());
    EXPECT_EQ(repository.repository.git({ "diff", "--cached", "--name-only" }), "f.txt\nf_BASE_3.txt\n");
    EXPECT_EQ(toolFiles(repository), QStringList { QStringLiteral("f_BASE_3.txt") });
    // git keeps the conflicted file as "f.txt.orig" when told to, as with its own tools.
    EXPECT_EQ(hasBackup(repository), keepsBackup());
    if (keepsBackup()) {
        QFile backup(repository.path() + QStringLiteral("/f.txt.orig"));
        EXPECT_TRUE(backup.open(QIODevice::ReadOnly) && backup.readAll() == conflicted);
    }
    EXPECT_EQ(jobFiles(), QStringList());
}

TEST_P(MergeToolEndToEndTest, AbortedMergeLeavesTheFileUnmerged)
{
    const ConflictedRepository repository("a\nb\nc\n", "a\nours\nc\n", "a\ntheirs\nc\n");
    const QByteArray before = repository.read();
    const QString id = startMergeTool(repository);
    ASSERT_FALSE(id.isEmpty()) << gitOutput().toStdString();
    command(QStringLiteral("merge-take-all"), id, QStringLiteral("&side=left"));

    EXPECT_EQ(closeTabAndFinish(id, QStringLiteral("Abort Merge")), 1) << gitOutput().toStdString();
    expectGitFoundItsFiles();
    EXPECT_TRUE(gitOutput().contains(QLatin1String("merge of f.txt failed"))) << gitOutput().toStdString();
    // git put the conflicted file back from its backup.
    EXPECT_EQ(repository.read(), before);
    EXPECT_FALSE(repository.unmerged().isEmpty());
    EXPECT_EQ(toolFiles(repository), QStringList());
    EXPECT_FALSE(hasBackup(repository));
}

TEST_P(MergeToolEndToEndTest, SavingWithAConflictLeftDoesNotCountAsMerged)
{
    const ConflictedRepository repository(
        "a\nb\nc\nd\ne\nf\ng\n", "a\nB1\nc\nd\ne\nF1\ng\n", "a\nB2\nc\nd\ne\nF2\ng\n");
    const QByteArray before = repository.read();
    const QString id = startMergeTool(repository);
    ASSERT_FALSE(id.isEmpty()) << gitOutput().toStdString();
    ASSERT_EQ(mergeState(id).value(QStringLiteral("unresolved")).toInt(), 2);
    command(QStringLiteral("merge-take-current"), id, QStringLiteral("&side=right"));
    command(QStringLiteral("merge-save"), id);
    const QByteArray saved = "a\nB2\nc\nd\ne\n<<<<<<< LOCAL\nF1\n=======\nF2\n>>>>>>> REMOTE\ng\n";
    EXPECT_TRUE(waitUntil([&] { return repository.read() == saved; }, processTimeoutMilliseconds))
        << repository.read().toStdString();

    // Saved as shown, but git hears the merge was not finished and puts its own copy back over what
    // was saved: the window says so before the tab closes, and going back keeps everything.
    command(QStringLiteral("close-tab"), id);
    const QJsonObject question = waitForDialog(QStringLiteral("tavlon.merge.gitRestoreAlert"));
    EXPECT_EQ(question.value(QStringLiteral("title")).toString(), QStringLiteral("Close and let git restore \u201Cf.txt\u201D?"));
    EXPECT_TRUE(question.value(QStringLiteral("message")).toString().contains(
        QStringLiteral("put its own copy of \u201Cf.txt\u201D back")));
    press(QStringLiteral("Go Back to Merge"));
    EXPECT_TRUE(isBackInTheMerge(id)) << gitOutput().toStdString();
    EXPECT_EQ(repository.read(), saved);

    EXPECT_EQ(closeTabAndFinish(id, QStringLiteral("Close Anyway")), 1) << gitOutput().toStdString();
    expectGitFoundItsFiles();
    EXPECT_TRUE(gitOutput().contains(QLatin1String("merge of f.txt failed"))) << gitOutput().toStdString();
    EXPECT_EQ(repository.read(), before);
    EXPECT_FALSE(repository.unmerged().isEmpty());
    EXPECT_EQ(toolFiles(repository), QStringList());
}

// "Save and Finish Merge" with a conflict left asks about conflict markers first, then, saved with
// them, says that git would put its own copy back. Going back from either keeps the merge open with
// what was resolved, and git waiting; finished later, git takes the merged file.
TEST_P(MergeToolEndToEndTest, FinishingWithAConflictLeftAsksAndGoingBackKeepsTheResolutions)
{
    const ConflictedRepository repository(
        "a\nb\nc\nd\ne\nf\ng\n", "a\nB1\nc\nd\ne\nF1\ng\n", "a\nB2\nc\nd\ne\nF2\ng\n");
    const QByteArray before = repository.read();
    const QString id = startMergeTool(repository);
    ASSERT_FALSE(id.isEmpty()) << gitOutput().toStdString();
    command(QStringLiteral("merge-take-current"), id, QStringLiteral("&side=left"));
    ASSERT_TRUE(waitUntil([&] { return mergeState(id).value(QStringLiteral("unresolved")).toInt() == 1; },
        processTimeoutMilliseconds));

    command(QStringLiteral("close-tab"), id);
    const QJsonObject finish = waitForDialog(QStringLiteral("tavlon.merge.finishAlert"));
    EXPECT_EQ(finish.value(QStringLiteral("title")).toString(), QStringLiteral("Finish this merge?"));
    EXPECT_TRUE(finish.value(QStringLiteral("message")).toString().startsWith(
        QStringLiteral("The merged result of \u201Cf.txt\u201D has not been saved.")));
    press(QStringLiteral("Save and Finish Merge"));
    const QJsonObject markers = waitForDialog(QStringLiteral("tavlon.merge.unresolvedAlert"));
    EXPECT_EQ(markers.value(QStringLiteral("title")).toString(), QStringLiteral("Unresolved conflicts remain"));
    EXPECT_TRUE(markers.value(QStringLiteral("message")).toString().startsWith(
        QStringLiteral("1 conflict is still unresolved.")));
    press(QStringLiteral("Cancel"));
    EXPECT_TRUE(isBackInTheMerge(id)) << gitOutput().toStdString();
    EXPECT_EQ(mergeState(id).value(QStringLiteral("unresolved")).toInt(), 1);
    EXPECT_TRUE(mergeState(id).value(QStringLiteral("result")).toString().startsWith(QStringLiteral("a\nB1\nc\n")));
    EXPECT_EQ(repository.read(), before); // nothing written

    command(QStringLiteral("close-tab"), id);
    EXPECT_FALSE(waitForDialog(QStringLiteral("tavlon.merge.finishAlert")).isEmpty());
    press(QStringLiteral("Save and Finish Merge"));
    EXPECT_FALSE(waitForDialog(QStringLiteral("tavlon.merge.unresolvedAlert")).isEmpty());
    press(QStringLiteral("Save with Markers"));
    EXPECT_FALSE(waitForDialog(QStringLiteral("tavlon.merge.gitRestoreAlert")).isEmpty());
    EXPECT_EQ(repository.read(), "a\nB1\nc\nd\ne\n<<<<<<< LOCAL\nF1\n=======\nF2\n>>>>>>> REMOTE\ng\n");
    press(QStringLiteral("Go Back to Merge"));
    EXPECT_TRUE(isBackInTheMerge(id)) << gitOutput().toStdString();
    EXPECT_TRUE(mergeState(id).value(QStringLiteral("result")).toString().startsWith(QStringLiteral("a\nB1\nc\n")));

    command(QStringLiteral("merge-take-current"), id, QStringLiteral("&side=right"));
    command(QStringLiteral("merge-save"), id);
    EXPECT_TRUE(waitUntil([&] { return repository.read() == "a\nB1\nc\nd\ne\nF2\ng\n"; }, processTimeoutMilliseconds))
        << repository.read().toStdString();
    EXPECT_EQ(closeTabAndFinish(id), 0) << gitOutput().toStdString();
    expectGitFoundItsFiles();
    EXPECT_EQ(repository.read(), "a\nB1\nc\nd\ne\nF2\ng\n");
    EXPECT_TRUE(repository.unmerged().isEmpty());
    EXPECT_EQ(toolFiles(repository), QStringList());
}

TEST_F(ApplicationEndToEndTest, QuittingAnswersEveryWaitingLauncher)
{
    const QString a = file(QStringLiteral("a"));
    const QString c = file(QStringLiteral("c"));
    QProcess* diff = startLauncher({ "--wait", a, file(QStringLiteral("b")) });
    ASSERT_TRUE(waitForSessions(1));
    // An unsaved merge asks before it goes ("Finish this merge?"); closed without saving it is
    // answered "aborted".
    QProcess* merge = startLauncher({ "--merge", "--output", root.filePath(QStringLiteral("files/out")), "--base",
        file(QStringLiteral("base")), "--", file(QStringLiteral("local")), file(QStringLiteral("remote")) });
    QProcess* second = startLauncher({ "--wait", c, file(QStringLiteral("d")) });
    ASSERT_TRUE(waitForSessions(3));
    for (const QJsonObject& session : sessions()) {
        const QString left = session.value(QStringLiteral("left")).toString();
        if (left != a && left != c)
            closeSession(session.value(QStringLiteral("id")).toString());
    }
    EXPECT_EQ(exitCodeOf(merge), 1); // aborted: the merge was never saved
    quit();
    EXPECT_EQ(exitCodeOf(diff), 0); // merged
    EXPECT_EQ(exitCodeOf(second), 0);
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("files/out"))));
    EXPECT_TRUE(waitUntil([&] { return !applicationIsRunning(); }, processTimeoutMilliseconds));
    EXPECT_EQ(jobFiles(), QStringList());
}

TEST_F(ApplicationEndToEndTest, TerminationBySignalStillAnswersTheWaitingLauncher)
{
    const QString a = file(QStringLiteral("a"));
    const QString c = file(QStringLiteral("c"));
    QProcess* diff = startLauncher({ "--wait", a, file(QStringLiteral("b")) });
    ASSERT_TRUE(waitForSessions(1));
    ::kill(pid_t(applicationPid()), SIGTERM);
    EXPECT_EQ(exitCodeOf(diff), 0);
    EXPECT_TRUE(waitUntil([&] { return !applicationIsRunning(); }, processTimeoutMilliseconds));
    EXPECT_EQ(jobFiles(), QStringList());
}

// What stands at the preferences file's name is read only when it is a regular file: a FIFO there
// blocked every start for good, a link to a device had the device replaced by a JSON file.
TEST_F(ApplicationEndToEndTest, APreferencesEntryThatIsNoFileNeitherStopsTheStartNorIsReplaced)
{
    const QString preferences = root.filePath(QStringLiteral("config/dev.hollowmere.tavlon.json"));
    const QString device = root.filePath(QStringLiteral("null-device"));
    const bool ownDevice = ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    for (const bool fifo : { true, false }) {
        SCOPED_TRACE(fifo ? "FIFO" : "link to a device");
        if (!fifo && !ownDevice)
            GTEST_SKIP() << "no device node can be made here";
        TearDown();
        QFile::remove(preferences);
        QFile::remove(root.filePath(QStringLiteral("hooks/state.json")));
        ASSERT_EQ(fifo ? ::mkfifo(QFile::encodeName(preferences).constData(), 0600)
                       : ::symlink(QFile::encodeName(device).constData(), QFile::encodeName(preferences).constData()),
            0);
        QProcess* diff = startLauncher({ "--wait", file(QStringLiteral("a")), file(QStringLiteral("b")) });
        ASSERT_TRUE(waitForSessions(1));
        quit();
        EXPECT_EQ(exitCodeOf(diff), 0);
        EXPECT_TRUE(waitUntil([&] { return !applicationIsRunning(); }, processTimeoutMilliseconds));
        struct stat entry { };
        ASSERT_EQ(::lstat(QFile::encodeName(preferences).constData(), &entry), 0);
        EXPECT_TRUE(fifo ? S_ISFIFO(entry.st_mode) : S_ISLNK(entry.st_mode));
        struct stat node { };
        if (ownDevice) {
            ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &node), 0);
            EXPECT_TRUE(S_ISCHR(node.st_mode));
        }
    }
}

// The system asks the application to end (a logout) while a merge's save is held at each of its
// steps, the main thread waiting for it (the test hook's save waits, as a save before a close does,
// so the signal is not acted on until the save ended): the application stays until the save ended,
// past the seconds a signal is otherwise given, the output then holds exactly the merged text, no
// temporary file of ours is left beside it, and the launcher hears the merge was saved.
TEST_F(ApplicationEndToEndTest, TerminationWaitsForAStartedSave)
{
    for (const char* step : { "encoding", "written", "synced", "replacing" }) {
        SCOPED_TRACE(step);
        TearDown();
        for (const char* name : { "hooks/state.json", "hooks/save-held", "hooks/save-release" })
            QFile::remove(root.filePath(QLatin1String(name)));
        extraEnvironment.insert(QStringLiteral("TAVLON_TEST_HOLD_SAVE"), QLatin1String(step));
        const QString name = QStringLiteral("out-%1.txt").arg(QLatin1String(step));
        QProcess* launcher = startMergeAndHoldItsSave(file(name, "old\n"));
        ASSERT_NE(launcher, nullptr);
        const qint64 pid = applicationPid();
        ASSERT_GT(pid, 0);
        ::kill(pid_t(pid), SIGTERM);
        EXPECT_FALSE(waitUntil([&] { return !applicationIsRunning(); }, 3000)) << "ended during the save";
        root.write(QStringLiteral("hooks/save-release"), "");
        EXPECT_TRUE(waitUntil([&] { return !applicationIsRunning(); }, processTimeoutMilliseconds));
        EXPECT_EQ(root.read(QStringLiteral("files/") + name), "a\ntheirs\nc\n");
        const QStringList leftovers = QDir(root.filePath(QStringLiteral("files")))
                                          .entryList({ QStringLiteral("*.tavlon-save-*"), QStringLiteral("*.tavlon-backup-*") },
                                              QDir::Files | QDir::Hidden);
        EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(u' ').toStdString();
        EXPECT_EQ(exitCodeOf(launcher), 0) << QString::fromUtf8(launcher->readAllStandardError()).toStdString();
    }
}

// The system asks the application to end while a merge's save is held; the save is let go between
// two of the signal's deadlines (one every 2 s), and the main thread is then held over the save's
// outcome past the next one: the application still ends in order, the launcher hearing the merge
// was saved, because the event loop is given its time again (twice) once the save ended. Ended at
// that deadline, the launcher said "Tavlon quit without answering the job" for a saved merge.
TEST_F(ApplicationEndToEndTest, TerminationGivesTheEndingItsTimeAgainOnceASaveEnded)
{
    for (const char* name : { "hooks/state.json", "hooks/save-held", "hooks/save-release", "hooks/save-end-held",
             "hooks/save-end-release" })
        QFile::remove(root.filePath(QLatin1String(name)));
    extraEnvironment.insert(QStringLiteral("TAVLON_TEST_HOLD_SAVE"), QStringLiteral("replacing"));
    extraEnvironment.insert(QStringLiteral("TAVLON_TEST_HOLD_SAVE_END"), QStringLiteral("1"));
    QProcess* launcher = startMergeAndHoldItsSave(file(QStringLiteral("out.txt"), "old\n"));
    ASSERT_NE(launcher, nullptr);
    const qint64 pid = applicationPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGTERM);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    // Past the first deadline, the save still writing.
    EXPECT_FALSE(waitUntil([&] { return !applicationIsRunning(); }, 2300)) << "ended during the save";
    root.write(QStringLiteral("hooks/save-release"), "");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root.filePath(QStringLiteral("hooks/save-end-held"))); },
        processTimeoutMilliseconds));
    // Past the second deadline, which came after the save ended.
    EXPECT_FALSE(waitUntil([&] { return !applicationIsRunning(); }, std::max<qint64>(0, 4400 - sinceSignal.elapsed())))
        << "ended while the saved merge's outcome was taken";
    root.write(QStringLiteral("hooks/save-end-release"), "");
    EXPECT_TRUE(waitUntil([&] { return !applicationIsRunning(); }, processTimeoutMilliseconds));
    EXPECT_EQ(root.read(QStringLiteral("files/out.txt")), "a\ntheirs\nc\n");
    EXPECT_EQ(exitCodeOf(launcher), 0) << QString::fromUtf8(launcher->readAllStandardError()).toStdString();
}

// The moments of start-up and work at which the system may ask the application to end.
TEST_F(ApplicationEndToEndTest, TerminationEndsTheApplicationWithinSecondsAtAnyMoment)
{
    // 10 MB a side, every line different: seconds of work for the diff.
    QByteArray left;
    QByteArray right;
    for (int line = 0; left.size() < 10 * 1024 * 1024; ++line) {
        left += "left line " + QByteArray::number(line) + " of a large file that takes a while to compare\n";
        right += "right line " + QByteArray::number(line * 7) + " of a large file that takes a while\n";
    }
    const QString bigLeft = file(QStringLiteral("big-left.txt"), left);
    const QString bigRight = file(QStringLiteral("big-right.txt"), right);
    enum class Moment { beforeTheFirstWindow, whileAPairLoads, whileAReadMeetsAFifo };
    for (const Moment moment : { Moment::beforeTheFirstWindow, Moment::whileAPairLoads, Moment::whileAReadMeetsAFifo }) {
        SCOPED_TRACE(int(moment));
        TearDown();
        QFile::remove(root.filePath(QStringLiteral("hooks/state.json")));
        QProcess* launcher = nullptr;
        switch (moment) {
        case Moment::beforeTheFirstWindow:
            launcher = startLauncher({ "--wait", file(QStringLiteral("a")), file(QStringLiteral("b")) });
            // The first report comes before any window exists.
            ASSERT_TRUE(waitUntil([&] { return applicationPid() > 0; }, processTimeoutMilliseconds));
            break;
        case Moment::whileAPairLoads:
            launcher = startLauncher({ "--wait", bigLeft, bigRight });
            ASSERT_TRUE(waitForSessions(1));
            break;
        case Moment::whileAReadMeetsAFifo: {
            const QString changing = file(QStringLiteral("changing"));
            launcher = startLauncher({ "--wait", file(QStringLiteral("a")), changing });
            ASSERT_TRUE(waitForSessions(1));
            // The side becomes a FIFO no one writes to: reading it again must not block the work.
            QFile::remove(changing);
            ASSERT_EQ(::mkfifo(QFile::encodeName(changing).constData(), 0600), 0);
            // Opening it is refused too; the round trip gives the change time to be seen.
            handOff({ QUrl::fromLocalFile(changing) });
            break;
        }
        }
        const qint64 pid = applicationPid();
        ASSERT_GT(pid, 0);
        ::kill(pid_t(pid), SIGTERM);
        QElapsedTimer ending;
        ending.start();
        // The bound the system gives an application asked to end.
        EXPECT_TRUE(waitUntil([&] { return !applicationIsRunning(); }, 5000)) << "still running";
        EXPECT_LE(ending.elapsed(), 6000);
        // The waiting launcher is answered, never left waiting.
        const int exitCode = exitCodeOf(launcher);
        EXPECT_TRUE(exitCode == 0 || exitCode == 1 || exitCode == 2) << exitCode;
        if (moment != Moment::beforeTheFirstWindow) {
            EXPECT_EQ(exitCode, 0) << QString::fromUtf8(launcher->readAllStandardError()).toStdString();
        }
    }
}

TEST_F(ApplicationEndToEndTest, GitDifftoolShowsAFileWhoseNameStartsWithADash)
{
    GitRepository repository;
    repository.write(QStringLiteral("-dash.txt"), "one\n");
    repository.commitAll(QStringLiteral("first"));
    repository.write(QStringLiteral("-dash.txt"), "two\n");
    installIntegration();

    QProcess* git = start(QStringLiteral("git"), { "difftool", "-y", "--", "-dash.txt" }, repository.path());
    ASSERT_TRUE(waitForSessions(1)) << QString::fromUtf8(git->readAllStandardError()).toStdString();
    const QJsonObject session = sessions().first();
    EXPECT_EQ(session.value(QStringLiteral("right")).toString(), repository.path() + QStringLiteral("/-dash.txt"));
    EXPECT_TRUE(session.value(QStringLiteral("left")).toString().endsWith(QLatin1String("-dash.txt")));
    closeSession(session.value(QStringLiteral("id")).toString());
    EXPECT_EQ(exitCodeOf(git), 0) << QString::fromUtf8(git->readAllStandardError()).toStdString();
    quit();
}

TEST_F(ApplicationEndToEndTest, GitDifftoolShowsAnAddedAndADeletedFileAgainstNoFile)
{
    // git names the side an added or a deleted file does not have "/dev/null", a device the
    // application refuses to open: the launcher hands over the empty stand-in in its place.
    GitRepository repository;
    repository.write(QStringLiteral("old.txt"), "old\n");
    repository.commitAll(QStringLiteral("first"));
    QFile::remove(repository.path() + QStringLiteral("/old.txt"));
    repository.write(QStringLiteral("new.txt"), "new\n");
    repository.commitAll(QStringLiteral("second"));
    installIntegration();

    QProcess* git = start(QStringLiteral("git"), { "difftool", "-y", "HEAD~1", "HEAD" }, repository.path());
    const QString empty = root.filePath(QStringLiteral("tmp/tavlon-%1/dev.hollowmere.tavlon.empty").arg(::getuid()));
    for (const auto& [name, addedSide] : { std::pair { QStringLiteral("new.txt"), QStringLiteral("right") },
             std::pair { QStringLiteral("old.txt"), QStringLiteral("left") } }) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(waitForSessions(1)) << QString::fromUtf8(git->readAllStandardError()).toStdString();
        const QJsonObject session = sessions().first();
        const QString noFileSide
            = addedSide == QLatin1String("right") ? QStringLiteral("left") : QStringLiteral("right");
        EXPECT_EQ(session.value(noFileSide).toString(), empty);
        EXPECT_TRUE(session.value(addedSide).toString().endsWith(name))
            << session.value(addedSide).toString().toStdString();
        closeSession(session.value(QStringLiteral("id")).toString());
        ASSERT_TRUE(waitForSessions(0));
    }
    EXPECT_EQ(exitCodeOf(git), 0);
    EXPECT_FALSE(git->readAllStandardError().contains("tavlon:"));
    quit();
}

TEST_F(ApplicationEndToEndTest, APatchOpensAsAReviewOfItsFiles)
{
    const QString patch = file(QStringLiteral("change.patch"),
        "--- a/src/x.txt\n+++ b/src/x.txt\n@@ -1,2 +1,2 @@\n one\n-a\n+b\n"
        "--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1 @@\n+fresh\n");
    QProcess* launcher = startLauncher({ "--patch", patch });
    EXPECT_EQ(exitCodeOf(launcher), 0) << QString::fromUtf8(launcher->readAllStandardError()).toStdString();
    ASSERT_TRUE(waitForSessions(1));
    const QJsonObject session = sessions().first();
    // A review of the pairs the patch was turned into: its manifest on both sides.
    const QString manifest = session.value(QStringLiteral("left")).toString();
    EXPECT_TRUE(manifest.endsWith(QLatin1String("/pairs.json"))) << manifest.toStdString();
    EXPECT_EQ(session.value(QStringLiteral("right")).toString(), manifest);
    // The review opens while the patch is read; the manifest comes once it is.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(manifest); }, processTimeoutMilliseconds));
    QFile pairs(manifest);
    ASSERT_TRUE(pairs.open(QIODevice::ReadOnly));
    const QJsonArray listed = QJsonDocument::fromJson(pairs.readAll()).object().value(QStringLiteral("pairs")).toArray();
    ASSERT_EQ(listed.size(), 2);
    QFile after(listed.at(0).toObject().value(QStringLiteral("right")).toString());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("one\nb\n"));
    EXPECT_TRUE(QFileInfo::exists(patch)); // the user's patch stays where it was
    EXPECT_TRUE(waitUntil([&] { return jobFiles().isEmpty(); }, processTimeoutMilliseconds)) << jobFiles().join(' ').toStdString();
    quit();
    EXPECT_TRUE(waitUntil([&] { return !applicationIsRunning(); }, processTimeoutMilliseconds));
}

TEST_F(ApplicationEndToEndTest, ALinkToAFifoIsIgnoredAndNothingStalls)
{
    const QString pipe = root.filePath(QStringLiteral("files/pipe"));
    const QString x = file(QStringLiteral("x"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QProcess* application = startApplication({ QStringLiteral("tavlon://compare?a=%1&b=%2").arg(x, pipe) });
    ASSERT_TRUE(waitUntil([&] { return applicationPid() > 0; }, processTimeoutMilliseconds));
    handOff({ QUrl::fromLocalFile(pipe), QUrl::fromLocalFile(QStringLiteral("/dev/zero")) });
    // Still answering, and nothing was opened.
    handOff({ QUrl(QStringLiteral("tavlon://compare?a=%1&b=%1").arg(x)) });
    ASSERT_TRUE(waitForSessions(1));
    quit();
    EXPECT_EQ(exitCodeOf(application), 0);
}

TEST_F(ApplicationEndToEndTest, CompareLinksAndTheServicesEntry)
{
    const QString x = file(QStringLiteral("x"));
    const QString y = file(QStringLiteral("y"));
    QProcess* application = startApplication({ QStringLiteral("tavlon://compare?a=%1&b=%2").arg(x, y) });
    ASSERT_TRUE(waitForSessions(1));
    EXPECT_EQ(sessions().first().value(QStringLiteral("left")).toString(), x);
    EXPECT_EQ(sessions().first().value(QStringLiteral("right")).toString(), y);

    // A relative path makes it an ordinary opened URL: parked, claimed by nothing, ignored.
    handOff({ QUrl(QStringLiteral("tavlon://compare?a=%1&b=files/y").arg(x)) });

    // The Services entry of a second start: three items are refused there, two are handed over.
    QProcess* three = startApplication({ "--compare-selection", x, y, file(QStringLiteral("z")) });
    EXPECT_EQ(exitCodeOf(three), 1);
    EXPECT_TRUE(QString::fromUtf8(three->readAllStandardError())
                    .contains(QLatin1String("Select exactly two files or folders to compare.")));
    QDir().mkpath(root.filePath(QStringLiteral("files/left")));
    QDir().mkpath(root.filePath(QStringLiteral("files/right")));
    QProcess* two = startApplication({ "--compare-selection", "files/left", "files/right" });
    EXPECT_EQ(exitCodeOf(two), 0);
    ASSERT_TRUE(waitForSessions(2));
    EXPECT_EQ(sessions().last().value(QStringLiteral("left")).toString(), root.filePath(QStringLiteral("files/left/")));

    quit();
    EXPECT_EQ(exitCodeOf(application), 0);
    const QString log = QString::fromUtf8(application->readAllStandardError());
    EXPECT_TRUE(log.contains(QLatin1String("Compare deep link for 2 paths"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Received open request for: \n"))) << log.toStdString();
    // The link names no local file: it is left out of the pair, and no file is left to compare.
    EXPECT_TRUE(log.contains(QLatin1String("Ignored tavlon://compare?a="))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Unmatched open with 0 file(s); ignoring"))) << log.toStdString();
}

TEST_F(ApplicationEndToEndTest, FileManagerActionsHandTheSelectionOverUnchanged)
{
    const FileManagerActions actions { tavlon::testing::builtProgram("tavlon-finder"), root.filePath(QStringLiteral("data")),
        root.filePath(QStringLiteral("config")) };
    ASSERT_TRUE(actions.install().has_value());
    QProcess* application = startApplication({});
    ASSERT_TRUE(waitUntil([&] { return applicationPid() > 0; }, processTimeoutMilliseconds));

    const QString spaced = file(QStringLiteral("with space ü & a=b+c %41.txt"));
    const QString dashed = file(QStringLiteral("-dash.txt"));
    QDir().mkpath(root.filePath(QStringLiteral("files/left dir")));
    QDir().mkpath(root.filePath(QStringLiteral("files/right dir")));
    const QString leftFolder = root.filePath(QStringLiteral("files/left dir"));
    const QString rightFolder = root.filePath(QStringLiteral("files/right dir"));

    // Each file manager's own way of running its action with the two selected items.
    const auto dolphin = [&](const QString& a, const QString& b) {
        const QString menu = QString::fromUtf8(root.read(QStringLiteral("data/kio/servicemenus/tavlon-compare.desktop")));
        const QString execLine = menu.mid(menu.lastIndexOf(QStringLiteral("Exec=")) + 5).section(QLatin1Char('\n'), 0, 0);
        const auto words = DesktopEntry::splitExec(DesktopEntry::unescapedValue(execLine));
        EXPECT_TRUE(words && words->size() == 3 && words->at(2).text == QStringLiteral("%F"));
        return start(QString(words->at(0).text).replace(QStringLiteral("%%"), QStringLiteral("%")), { words->at(1).text, a, b });
    };
    const auto nautilus = [&](const QString& a, const QString& b) { return start(actions.nautilusPath(), { a, b }); };
    const auto thunar = [&](const QString& a, const QString& b) {
        QString command = actions.thunarCommand();
        command.replace(QStringLiteral("%F"), shellQuoted(a) + QLatin1Char(' ') + shellQuoted(b));
        return start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    };

    EXPECT_EQ(exitCodeOf(dolphin(spaced, dashed)), 0);
    ASSERT_TRUE(waitForSessions(1));
    EXPECT_EQ(exitCodeOf(nautilus(dashed, spaced)), 0);
    ASSERT_TRUE(waitForSessions(2));
    EXPECT_EQ(exitCodeOf(thunar(leftFolder, rightFolder)), 0);
    ASSERT_TRUE(waitForSessions(3));
    const QList<QJsonObject> opened = sessions();
    EXPECT_EQ(opened[0].value(QStringLiteral("left")).toString(), spaced);
    EXPECT_EQ(opened[0].value(QStringLiteral("right")).toString(), dashed);
    EXPECT_EQ(opened[1].value(QStringLiteral("left")).toString(), dashed);
    EXPECT_EQ(opened[1].value(QStringLiteral("right")).toString(), spaced);
    EXPECT_EQ(opened[2].value(QStringLiteral("left")).toString(), leftFolder + QLatin1Char('/'));
    EXPECT_EQ(opened[2].value(QStringLiteral("right")).toString(), rightFolder + QLatin1Char('/'));

    quit();
    EXPECT_EQ(exitCodeOf(application), 0);
}

TEST_F(ApplicationEndToEndTest, TheFileManagerHelperNeedsTwoItemsAndTavlonBesideIt)
{
    for (const QStringList& arguments : { QStringList { "--", "/a" }, QStringList { "--", "/a", "/b", "/c" },
             QStringList { "/a", "/b" } })
        EXPECT_EQ(exitCodeOf(start(tavlon::testing::builtProgram("tavlon-finder"), arguments)), 64) << arguments.join(' ').toStdString();
    const QString alone = root.filePath(QStringLiteral("alone/tavlon-finder"));
    QDir().mkpath(root.filePath(QStringLiteral("alone")));
    ASSERT_TRUE(QFile::copy(tavlon::testing::builtProgram("tavlon-finder"), alone));
    QProcess* helper = start(alone, { QStringLiteral("--"), file(QStringLiteral("a")), file(QStringLiteral("b")) });
    EXPECT_EQ(exitCodeOf(helper), 1);
    EXPECT_TRUE(QString::fromUtf8(helper->readAllStandardError())
                    .contains(QStringLiteral("Could not locate Tavlon beside the file-manager helper")));
}

TEST_F(ApplicationEndToEndTest, InterfaceTestVariablesOpenTheirFixturesInOrderAndAFreshUserIsGreeted)
{
    extraEnvironment.insert(QStringLiteral("UITEST_OPEN_FIXTURE"), QString());
    extraEnvironment.insert(QStringLiteral("UITEST_OPEN_FIXTURE_TABS"), QStringLiteral("2"));
    extraEnvironment.insert(QStringLiteral("UITEST_OPEN_MERGE"), QStringLiteral("1"));
    extraEnvironment.insert(QStringLiteral("TAVLON_FORCE_APPEARANCE"), QStringLiteral("dark"));
    startApplication({});
    ASSERT_TRUE(waitForSessions(4));
    QStringList titles;
    for (const QJsonObject& session : sessions()) {
        titles.append(session.value(QStringLiteral("title")).toString());
        EXPECT_EQ(session.value(QStringLiteral("window")).toInt(), 0) << "all in the first window";
    }
    EXPECT_EQ(titles,
        QStringList(
            { "original-changelog.md \u2194 modified-changelog.md", "sample-0-before.txt \u2194 sample-0-after.txt",
                "sample-1-before.txt \u2194 sample-1-after.txt", "Counter-merged.swift" }));
    // The fixtures lie in our private temporary folder.
    EXPECT_TRUE(sessions()
                    .first()
                    .value(QStringLiteral("left"))
                    .toString()
                    .startsWith(root.filePath(QStringLiteral("tmp/tavlon-"))));
    // A fresh configuration without UITEST_SKIP_ONBOARDING: the sheet shows over the window too.
    handOff({ QUrl(QStringLiteral("tavlon-test:state")) });
    EXPECT_TRUE(waitUntil(
        [&] { return state().value(QStringLiteral("welcomeSheets")).toInt() == 1; }, processTimeoutMilliseconds));
}

} // namespace
