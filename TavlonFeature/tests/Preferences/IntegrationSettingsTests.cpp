#include <gtest/gtest.h>

#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <atomic>
#include <mutex>

#include "../../../TavlonCore/tests/IntegrationsTestSupport.h"
#include "Integrations/IntegrationError.h"
#include "Preferences/IntegrationModel.h"
#include "Preferences/IntegrationSettingsView.h"
#include "Preferences/SettingsMetrics.h"
#include "Support/ProcessRunner.h"

using namespace tavlon;
using tavlon::testing::InstallerSandbox;
using tavlon::testing::waitUntil;
using Integration = IntegrationModel::Integration;
using State = IntegrationModel::State;

namespace {

// The real runner, noting where each run happens and how many git runs overlap.
class RecordingRunner : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest& request, const CancelFlag& cancel) override
    {
        if (QThread::currentThread() == qApp->thread())
            ++onMainThread;
        // Writes of git's configuration (reads may overlap them).
        const bool git
            = request.arguments.value(0) == QLatin1String("git") && !request.arguments.contains(QLatin1String("--get"));
        if (git) {
            const int now = ++gitRunning;
            int seen = mostGitAtOnce.load();
            while (now > seen && !mostGitAtOnce.compare_exchange_weak(seen, now)) { }
            std::lock_guard lock(mutex);
            gitCommands.append(request.arguments.mid(1).join(QLatin1Char(' ')));
        }
        ProcessResult result = SystemProcessRunner::shared().run(request, cancel);
        if (git)
            --gitRunning;
        return result;
    }

    std::atomic<int> onMainThread = 0;
    std::atomic<int> gitRunning = 0;
    std::atomic<int> mostGitAtOnce = 0;
    std::mutex mutex;
    QStringList gitCommands;
};

// Lets every job and read on `pool` end and delivers what they posted, including the reads and
// jobs those deliveries start.
void settle(QThreadPool& pool)
{
    for (int round = 0; round < 100; ++round) {
        pool.waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (pool.activeThreadCount() == 0)
            return;
    }
}

struct IntegrationFixture : InstallerSandbox {
    IntegrationFixture()
    {
        installer.runner = &runner;
        installer.jjBinaryOverride = folder.filePath(QStringLiteral("no-jj"));
        installer.towerDirectoriesOverride = QStringList {};
        // git through a wrapper that fails while the test says so.
        const QString wrapper = folder.write(QStringLiteral("bin/git"),
            QStringLiteral("#!/bin/sh\n[ -e '%1' ] && exit 1\nexec /usr/bin/git \"$@\"\n").arg(brokenFlag()).toUtf8());
        QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        installer.environment.insert(
            QStringLiteral("PATH"), folder.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
        // No system command folder to link into (one that is not writable works the same, but
        // not for root), so the link goes to ~/.local/bin.
        makeLauncher();
    }

    QString brokenFlag() const { return folder.filePath(QStringLiteral("git-broken")); }
    void breakGit(bool broken) const
    {
        if (broken)
            folder.write(QStringLiteral("git-broken"), "");
        else
            QFile::remove(brokenFlag());
    }
    FileManagerActions actions() const
    {
        return { folder.filePath(QStringLiteral("bundle/bin/tavlon-finder")),
            folder.filePath(QStringLiteral("xdg-data")), folder.filePath(QStringLiteral("xdg-config")) };
    }
    std::unique_ptr<IntegrationModel> model()
    {
        return std::make_unique<IntegrationModel>(installer, actions(), &pool);
    }

    RecordingRunner runner;
    // Destroyed first: waits for reads and jobs still running on the runner.
    QThreadPool pool;
};

constexpr int jobTimeout = 30000;

TEST(IntegrationModel, ReadsOffTheMainThreadAndKeepsAJobsErrorUntilOneSucceeds)
{
    IntegrationFixture f;
    auto model = f.model();
    for (std::size_t at = 0; at < IntegrationModel::integrationCount; ++at) {
        EXPECT_EQ(model->state(Integration(at)), State::notInstalled());
        EXPECT_EQ(model->error(Integration(at)), std::nullopt);
    }

    // After a refresh the installer's own reads.
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return model->state(Integration::jj).kind == State::Kind::unavailable; }, jobTimeout));
    IntegrationInstaller direct = f.installer;
    direct.runner = &SystemProcessRunner::shared();
    EXPECT_EQ(model->state(Integration::cli), direct.cliStatus());
    EXPECT_EQ(model->state(Integration::git), direct.gitStatus());
    EXPECT_EQ(model->state(Integration::tower), direct.towerStatus());
    EXPECT_EQ(model->state(Integration::fileManagers), State::notInstalled());

    // git fails: the error names the first key; a refresh keeps it.
    f.breakGit(true);
    model->install(Integration::git);
    ASSERT_TRUE(waitUntil([&] { return model->error(Integration::git).has_value(); }, jobTimeout));
    EXPECT_EQ(model->error(Integration::git), QStringLiteral("git config failed setting diff.tool. Is git installed?"));
    model->refresh();
    QTest::qWait(50);
    EXPECT_TRUE(model->error(Integration::git).has_value());

    // A later success clears it, and git's configuration holds the tool.
    f.breakGit(false);
    model->install(Integration::git);
    ASSERT_TRUE(waitUntil([&] { return model->state(Integration::git) == State::installed(); }, jobTimeout));
    EXPECT_EQ(model->error(Integration::git), std::nullopt);
    EXPECT_EQ(f.runner.onMainThread.load(), 0) << "no read or job on the main thread";
    EXPECT_EQ(direct.gitConfigValue(QStringLiteral("diff.tool")), QStringLiteral("tavlon"));
}

TEST(IntegrationModel, JobsOfOneIntegrationRunInClickOrderOneAtATime)
{
    // What one install and one uninstall write, run directly in a sandbox of their own.
    IntegrationFixture reference;
    ASSERT_TRUE(reference.installer.installGit().has_value());
    const QStringList installing = reference.runner.gitCommands;
    reference.installer.uninstallGit();
    const QStringList uninstalling = reference.runner.gitCommands.mid(installing.size());

    IntegrationFixture f;
    auto model = f.model();
    model->install(Integration::git);
    model->uninstall(Integration::git);
    model->install(Integration::git);
    const auto written = [&] {
        std::lock_guard lock(f.runner.mutex);
        return f.runner.gitCommands;
    };
    ASSERT_TRUE(waitUntil([&] { return written().size() == 2 * installing.size() + uninstalling.size(); }, jobTimeout));
    EXPECT_EQ(written(), installing + uninstalling + installing) << "in click order";
    EXPECT_EQ(f.runner.mostGitAtOnce.load(), 1);
    // The last command is noted when it starts, and a read made after an earlier job may already
    // say "installed": wait until every job and read has ended and delivered.
    settle(f.pool);
    ASSERT_EQ(model->state(Integration::git), State::installed());
    QTest::qWait(200);
    EXPECT_EQ(model->state(Integration::git), State::installed()) << "no earlier read comes after the last";

    // A model closed while its job runs drops the answer.
    auto closing = f.model();
    closing->install(Integration::git);
    closing.reset();
    f.pool.waitForDone();
    QCoreApplication::processEvents();
}

TEST(IntegrationPane, StatesButtonsErrorsAndCopies)
{
    IntegrationFixture f;
    // A plain file where the link goes.
    const QString link = f.homeFile(QStringLiteral(".local/bin/tavlon"));
    f.folder.write(QStringLiteral("home/.local/bin/tavlon"), "not a link");
    IntegrationSettingsView pane(f.model().release());
    pane.show();
    EXPECT_EQ(pane.sizeHint(), SettingsMetrics::size()) << "the window opens at this size or larger";
    const auto find = [&](const char* name) {
        return pane.findChild<QWidget*>(QStringLiteral("tavlon.settings.integration.") + QString::fromLatin1(name));
    };
    const auto label = [&](const char* name) { return qobject_cast<QLabel*>(find(name)); };
    const auto button = [&](const char* name) { return qobject_cast<QPushButton*>(find(name)); };

    // Shown: the states are read.
    ASSERT_TRUE(waitUntil([&] { return label("cli.status")->text() == QStringLiteral("Needs update"); }, jobTimeout));
    EXPECT_EQ(label("cli.status")->toolTip(), QStringLiteral("A non-symlink file is at %1").arg(link));
    EXPECT_EQ(label("cli.status")->textFormat(), Qt::PlainText);
    EXPECT_EQ(button("cli.install")->text(), QStringLiteral("Install"));
    EXPECT_TRUE(button("cli.uninstall")->isVisible());

    // Without jj: unavailable, nothing to install, the commands still copy.
    EXPECT_EQ(label("jj.status")->text(), QStringLiteral("Unavailable"));
    EXPECT_EQ(label("jj.status")->toolTip(), QStringLiteral("jj (Jujutsu) is not installed"));
    EXPECT_FALSE(button("jj.install")->isEnabled());
    EXPECT_FALSE(button("jj.uninstall")->isVisible());
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    button("jj.copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3);
    button("cli.copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), pane.model().cliInstallCommand());
    // Tower has no Linux version: no section, no sentence names it.
    EXPECT_EQ(pane.findChild<QWidget*>(QStringLiteral("tavlon.settings.integration.tower.status")), nullptr);
    for (const QLabel* text : pane.findChildren<QLabel*>())
        EXPECT_FALSE(text->text().contains(QLatin1String("Tower"))) << text->text().toStdString();

    // The occupied link place fails the install, with the command as the way out.
    button("cli.install")->click();
    ASSERT_TRUE(waitUntil([&] { return label("cli.error")->isVisible(); }, jobTimeout))
        << pane.model().error(Integration::cli).value_or(QStringLiteral("no error")).toStdString();
    EXPECT_EQ(label("cli.error")->text(),
        QStringLiteral(
            "Install failed (A file already exists at %1. Remove it, then use the manual command.) — run the "
            "copied command in a terminal instead.")
            .arg(link));
    EXPECT_EQ(label("cli.error")->textFormat(), Qt::PlainText);

    // Installed: green, "Reinstall" and "Uninstall".
    button("git.install")->click();
    ASSERT_TRUE(waitUntil([&] { return label("git.status")->text() == QStringLiteral("Installed"); }, jobTimeout));
    EXPECT_EQ(button("git.install")->text(), QStringLiteral("Reinstall"));
    EXPECT_TRUE(button("git.uninstall")->isVisible());
    EXPECT_FALSE(label("git.error")->isVisible());

    // The file managers' actions.
    button("fileManagers.install")->click();
    ASSERT_TRUE(
        waitUntil([&] { return label("fileManagers.status")->text() == QStringLiteral("Installed"); }, jobTimeout));
    EXPECT_TRUE(QFileInfo::exists(f.actions().dolphinPath()));
    button("fileManagers.uninstall")->click();
    ASSERT_TRUE(
        waitUntil([&] { return label("fileManagers.status")->text() == QStringLiteral("Not installed"); }, jobTimeout));
    EXPECT_FALSE(QFileInfo::exists(f.actions().dolphinPath()));
}

} // namespace
