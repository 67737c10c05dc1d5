/*
 * Runs the installer's command-line link code against real symbolic links and shell start-up files
 * inside a throwaway sandbox. A test arranges the folders and, where needed, the launcher, then
 * calls one of the installer's CLI or PATH methods and checks the disk with `readLink` or plain
 * file reads, so the installer's own status is not the only evidence. Where a test varies its
 * conditions, each one gets a fresh sandbox, because links and start-up files left by one would
 * change the next. The sandbox starts with no system folder, so the user's `.local/bin` is the
 * target unless a test creates the other.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "Integrations/IntegrationInstaller.h"
#include "IntegrationsTestSupport.h"

using namespace tavlon;
using tavlon::testing::InstallerSandbox;
using tavlon::testing::runProgram;
using State = IntegrationInstaller::State;

namespace {

// Compared byte for byte with what the installer appends. It starts with a line feed of its own,
// so text already in a start-up file is followed by a blank line before the block.
const QByteArray pathBlock
    = "\n# Added by Tavlon so the `tavlon` command is on your PATH\nexport PATH=\"$HOME/.local/bin:$PATH\"\n";

// The assertion needs a void function, and its failure ends only this helper, not the calling
// test. The destination is stored exactly as given, so relative, dangling and unnormalized targets
// can be made.
void makeLink(const QString& destination, const QString& link)
{
    // `symlink` does not create parent folders, so the link's folder has to exist first.
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_EQ(::symlink(QFile::encodeName(destination).constData(), QFile::encodeName(link).constData()), 0);
}

// Gives the stored target text without resolving it, which lets tests tell a relative or dangling
// link from a correct one. A missing path or a regular file gives a null string, because
// `readlink` fails on both.
QString readLink(const QString& path)
{
    char buffer[4096];
    // `readlink` writes no terminating null, so the returned length is the only valid end of the
    // text. A target longer than the buffer would be cut short.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, length));
}

} // namespace

TEST(IntegrationsLauncher, FallsBackToTheUserFolderWhenTheSystemFolderIsUnusableAndAddsThePathBlock)
{
    // Root may write into any folder, so "unwritable" is also shown by a missing folder and by a file.
    enum class SystemFolder { missing, aFile, readOnly };
    // A fresh sandbox has no system folder, so `missing` needs no setup. The read-only case comes
    // last and is skipped for root, whom mode 0555 would not stop.
    for (const SystemFolder kind : { SystemFolder::missing, SystemFolder::aFile, SystemFolder::readOnly }) {
        SCOPED_TRACE(int(kind));
        InstallerSandbox sandbox;
        const QString launcher = sandbox.makeLauncher();
        // Puts a regular file at the very path the installer treats as its system folder, so the
        // path exists but cannot hold a link.
        if (kind == SystemFolder::aFile)
            sandbox.folder.write(QStringLiteral("usr-local-bin"), "not a folder");
        if (kind == SystemFolder::readOnly) {
            if (::geteuid() == 0)
                continue;
            QDir().mkpath(sandbox.systemBin);
            ::chmod(QFile::encodeName(sandbox.systemBin).constData(), 0555);
        }

        // Asserted before installing: if the wrong place were chosen, the checks below would be
        // reading the wrong path.
        ASSERT_EQ(sandbox.installer.preferredLinkPath(), sandbox.homeFile(QStringLiteral(".local/bin/tavlon")));
        const auto installed = sandbox.installer.installCLI();
        ASSERT_TRUE(installed.has_value()) << installed.error().description().toStdString();

        EXPECT_EQ(readLink(sandbox.homeFile(QStringLiteral(".local/bin/tavlon"))), launcher);
        // Together with the previous check this shows that the link's stored target is absolute,
        // so it does not depend on the folder the link lies in.
        EXPECT_TRUE(QFileInfo(launcher).isAbsolute());
        EXPECT_EQ(sandbox.installer.cliStatus(), State::installed());
        // zsh without start-up files: ".zshrc" is exactly the block and no other file appears.
        EXPECT_EQ(sandbox.readHomeFile(QStringLiteral(".zshrc")), pathBlock);
        // Guards the expected text itself against accidental edits: 1 line feed, 57 characters of
        // comment, 1 line feed, 36 of `export` and a last line feed make 96.
        EXPECT_EQ(pathBlock.size(), 96);
        EXPECT_FALSE(QFileInfo::exists(sandbox.homeFile(QStringLiteral(".zprofile"))));
        ::chmod(QFile::encodeName(sandbox.systemBin).constData(), 0755);
    }
}

TEST(IntegrationsLauncher, PrefersAWritableSystemFolderAndTouchesNoStartupFile)
{
    InstallerSandbox sandbox;
    const QString launcher = sandbox.makeLauncher();
    // Creating the folder is all it takes to change the choice, compared with the `missing` case
    // of the test above.
    QDir().mkpath(sandbox.systemBin);

    ASSERT_TRUE(sandbox.installer.installCLI().has_value());
    EXPECT_EQ(readLink(sandbox.systemBin + QStringLiteral("/tavlon")), launcher);
    EXPECT_FALSE(QFileInfo::exists(sandbox.homeFile(QStringLiteral(".local/bin/tavlon"))));
    // Hidden entries have to be listed, or a new `.zshrc` would go unnoticed. The sandbox PATH
    // does not hold the system folder either, so this also shows that linking there adds no PATH
    // block.
    EXPECT_TRUE(QDir(sandbox.home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // A second install replaces our own link instead of failing on it.
    ASSERT_TRUE(sandbox.installer.installCLI().has_value());
    EXPECT_EQ(sandbox.installer.cliStatus(), State::installed());
}

TEST(IntegrationsLauncher, StatusReadsBothCandidatePlacesInOrder)
{
    // `arrange` and `expected` are functions because the paths they need exist only once the
    // case's own sandbox has been made.
    struct Case {
        const char* name;
        std::function<void(const InstallerSandbox&, const QString& launcher)> arrange;
        std::function<State(const InstallerSandbox&)> expected;
    };
    const auto systemLink = [](const InstallerSandbox& s) { return s.systemBin + QStringLiteral("/tavlon"); };
    const auto userLink = [](const InstallerSandbox& s) { return s.homeFile(QStringLiteral(".local/bin/tavlon")); };
    const std::vector<Case> cases {
        { "nothing", [](auto&, auto&) {}, [](auto&) { return State::notInstalled(); } },
        { "a regular file in the system folder",
            [&](const InstallerSandbox& s, auto&) { s.folder.write(QStringLiteral("usr-local-bin/tavlon"), "x"); },
            [&](const InstallerSandbox& s) {
                // A file that is not a link counts as outdated rather than not installed, and the
                // message names its path.
                return State::outdated(QStringLiteral("A non-symlink file is at ") + systemLink(s));
            } },
        { "a wrong link in the system folder and a correct one in the user folder",
            [&](const InstallerSandbox& s, const QString& launcher) {
                // The system folder is looked at first, but a wrong link there must not end the
                // search: the correct link in the user folder still gives installed.
                makeLink(QStringLiteral("/elsewhere/tavlon"), systemLink(s));
                makeLink(launcher, userLink(s));
            },
            [](auto&) { return State::installed(); } },
        { "wrong links at both places name the first",
            [&](const InstallerSandbox& s, auto&) {
                // Deliberately untidy target. Dropping `.` and cancelling `bin/..` turns
                // `/elsewhere/./bin/../tavlon` into `/elsewhere/tavlon`, the form the message
                // below expects.
                makeLink(QStringLiteral("/elsewhere/./bin/../tavlon"), systemLink(s));
                makeLink(QStringLiteral("/other/tavlon"), userLink(s));
            },
            [&](const InstallerSandbox& s) {
                // With two wrong links only the system one is reported, so the text has no mention
                // of `/other/tavlon`.
                return State::outdated(QStringLiteral("‘tavlon’ at %1 points at /elsewhere/tavlon").arg(systemLink(s)));
            } },
        { "a relative link resolved against its own folder",
            [&](const InstallerSandbox& s, auto&) { makeLink(QStringLiteral("../bundle/bin/tavlon"), systemLink(s)); },
            [](auto&) { return State::installed(); } },
        { "a link to a launcher that is gone still counts",
            [&](const InstallerSandbox& s, const QString& launcher) {
                // The launcher is deleted after linking, which leaves the link dangling. Status
                // therefore has to judge the link by its target path, since a check that follows
                // the link would find nothing.
                makeLink(launcher, userLink(s));
                QFile::remove(launcher);
            },
            [](auto&) { return State::installed(); } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        InstallerSandbox sandbox;
        // The launcher is made before `arrange` runs, since some cases link to it and one removes
        // it again.
        const QString launcher = sandbox.makeLauncher();
        test.arrange(sandbox, launcher);
        EXPECT_EQ(sandbox.installer.cliStatus(), test.expected(sandbox));
    }
}

TEST(IntegrationsLauncher, InstallFailuresNameThePathAndLeaveOtherFilesAlone)
{
    {
        // Each failure has its own block and sandbox, so the missing launcher of the first cannot
        // hide the occupied path of the second.
        InstallerSandbox sandbox; // no launcher in the bundle
        const auto result = sandbox.installer.installCLI();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), IntegrationError::cliLauncherMissing(sandbox.bundle + QStringLiteral("/bin/tavlon")));
        EXPECT_EQ(result.error().description(),
            QStringLiteral("The bundled launcher wasn't found at %1/bin/tavlon.").arg(sandbox.bundle));
        // The launcher is checked before any folder is made, so a failed install leaves no empty
        // `.local` behind.
        EXPECT_FALSE(QFileInfo::exists(sandbox.homeFile(QStringLiteral(".local"))));
    }
    {
        InstallerSandbox sandbox;
        sandbox.makeLauncher();
        // The file is placed in the user folder because the system folder does not exist here,
        // which makes this the path the installer will want to link at.
        const QString occupied = sandbox.folder.write(QStringLiteral("home/.local/bin/tavlon"), "someone's script");
        const auto result = sandbox.installer.installCLI();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), IntegrationError::cliPathOccupied(occupied));
        EXPECT_EQ(result.error().description(),
            QStringLiteral("A file already exists at %1. Remove it, then use the manual command.").arg(occupied));
        // The error alone would not show that the file survived, so its bytes are compared too.
        EXPECT_EQ(sandbox.folder.read(QStringLiteral("home/.local/bin/tavlon")), QByteArray("someone's script"));
    }
}

TEST(IntegrationsLauncher, UninstallRemovesOnlyLinksToThisLauncher)
{
    InstallerSandbox sandbox;
    const QString launcher = sandbox.makeLauncher();
    // Resolved from `usr-local-bin`, this relative target leads to the sandbox's launcher, so it
    // counts as our link although its text differs from the absolute path. The link in the user
    // folder leads to another copy and must stay.
    makeLink(QStringLiteral("../bundle/bin/tavlon"), sandbox.systemBin + QStringLiteral("/tavlon"));
    makeLink(QStringLiteral("/opt/another-copy/bin/tavlon"), sandbox.homeFile(QStringLiteral(".local/bin/tavlon")));

    sandbox.installer.uninstallCLI();
    // Asks about the link itself. `QFileInfo::exists` follows links, so it would also be false for
    // a link left dangling.
    EXPECT_FALSE(IntegrationInstaller::isSymbolicLink(sandbox.systemBin + QStringLiteral("/tavlon")));
    // This target does not exist in the sandbox, so the surviving link can only be confirmed by
    // reading its text.
    EXPECT_EQ(readLink(sandbox.homeFile(QStringLiteral(".local/bin/tavlon"))),
        QStringLiteral("/opt/another-copy/bin/tavlon"));

    // A regular file is never removed.
    QFile::remove(sandbox.homeFile(QStringLiteral(".local/bin/tavlon")));
    // The old link was removed first so that a regular file now stands at the link path itself.
    sandbox.folder.write(QStringLiteral("home/.local/bin/tavlon"), "mine");
    sandbox.installer.uninstallCLI();
    EXPECT_EQ(sandbox.folder.read(QStringLiteral("home/.local/bin/tavlon")), QByteArray("mine"));
    // Uninstalling takes away the link, never the launcher it led to.
    EXPECT_TRUE(QFileInfo::exists(launcher));
}

TEST(IntegrationsLauncher, CopyableCommandQuotesEveryPathAndWorksInAShell)
{
    InstallerSandbox sandbox;
    // A home folder and bundle whose names would break or run something if left unquoted.
    const QString odd = sandbox.folder.filePath(QStringLiteral("it's a $(touch pwned) `dir`"));
    // Only the installer's fields change. `sandbox.home` and `sandbox.bundle` keep their old
    // values, so the rest of this test builds its paths from `odd`, and the launcher is written by
    // hand because `makeLauncher` would put it into the old bundle.
    sandbox.installer.homeDirectory = odd + QStringLiteral("/home");
    sandbox.installer.bundleDirectory = odd + QStringLiteral("/bundle");
    QDir().mkpath(odd + QStringLiteral("/bundle/bin"));
    sandbox.folder.write(QStringLiteral("it's a $(touch pwned) `dir`/bundle/bin/tavlon"), "#!/bin/sh\n");

    const QString command = sandbox.installer.cliInstallCommand();
    // One line, so that pasting it runs the whole command at once.
    EXPECT_FALSE(command.contains(QLatin1Char('\n')));
    // Inside single quotes a shell expands neither `$(...)` nor backticks. The apostrophe in
    // `it's` is the one character that would end the quotes early, so it needs separate treatment.
    EXPECT_TRUE(command.startsWith(QStringLiteral("mkdir -p '"))) << command.toStdString();

    const auto shell = runProgram(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    EXPECT_EQ(shell.exitCode, 0);
    EXPECT_EQ(readLink(odd + QStringLiteral("/home/.local/bin/tavlon")), odd + QStringLiteral("/bundle/bin/tavlon"));
    // The shell inherits the test's current folder, so an expanded `$(touch pwned)` would leave
    // its file here.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
    // A link made by the manual command has to be recognized just like one made by `installCLI`.
    EXPECT_EQ(sandbox.installer.cliStatus(), State::installed());
}

TEST(IntegrationsLauncher, PathBlockGoesToTheRightStartupFileOnlyWhenNeeded)
{
    struct Case {
        const char* name;
        QString shell;
        QString path;
        QMap<QString, QByteArray> files; // start-up files present before
        QMap<QString, QByteArray> expected; // every start-up file's content after (missing: absent)
    };
    // The table is built before any sandbox exists, so the home path is a placeholder that the
    // loop replaces.
    const QString userBin = QStringLiteral("@HOME@/.local/bin");
    // Entries are compared as text: the empty one in `/usr/bin::` is harmless, but `.local/bin/`
    // with a slash does not count as the folder, so the block is added. A start-up file that
    // mentions the folder, even in a comment, prevents the block. A file ending in `ls -l'` first
    // gets a line feed, then the block with its own, giving a blank line. The byte `\xe9` followed
    // by a line feed is not valid UTF-8, so decoding and re-encoding the file would damage it; the
    // bytes have to be carried over as they are.
    const std::vector<Case> cases {
        { "zsh, no start-up files", QStringLiteral("/bin/zsh"), QStringLiteral("/usr/bin"), {},
            { { QStringLiteral(".zshrc"), pathBlock } } },
        { "bash, no start-up files: .bashrc, never .bash_profile", QStringLiteral("/usr/bin/bash"),
            QStringLiteral("/usr/bin"), {}, { { QStringLiteral(".bashrc"), pathBlock } } },
        { "bash, .profile already mentions the folder", QStringLiteral("/bin/bash"), QStringLiteral("/usr/bin"),
            { { QStringLiteral(".profile"), "PATH=\"$HOME/.local/bin:$PATH\"\n" } },
            { { QStringLiteral(".profile"), "PATH=\"$HOME/.local/bin:$PATH\"\n" } } },
        { "bash, .bashrc mentions it while .bash_profile exists", QStringLiteral("/bin/bash"),
            QStringLiteral("/usr/bin"),
            { { QStringLiteral(".bash_profile"), ". ~/.bashrc\n" }, { QStringLiteral(".bashrc"), "# .local/bin\n" } },
            { { QStringLiteral(".bash_profile"), ". ~/.bashrc\n" }, { QStringLiteral(".bashrc"), "# .local/bin\n" } } },
        { "zsh, .zshenv mentions it", QStringLiteral("/bin/zsh"), QStringLiteral("/usr/bin"),
            { { QStringLiteral(".zshenv"), "path+=~/.local/bin" } },
            { { QStringLiteral(".zshenv"), "path+=~/.local/bin" } } },
        { "PATH already holds the folder", QStringLiteral("/bin/zsh"), QStringLiteral("/usr/bin::") + userBin, {}, {} },
        { "PATH holds it with a trailing slash only", QStringLiteral("/bin/zsh"), userBin + QStringLiteral("/"), {},
            { { QStringLiteral(".zshrc"), pathBlock } } },
        { "no SHELL counts as zsh", QString(), QStringLiteral("/usr/bin"), {},
            { { QStringLiteral(".zshrc"), pathBlock } } },
        { "a target without a final line feed gets one", QStringLiteral("/bin/bash"), QStringLiteral("/usr/bin"),
            { { QStringLiteral(".bashrc"), "alias ll='ls -l'" } },
            { { QStringLiteral(".bashrc"), "alias ll='ls -l'\n" + pathBlock } } },
        { "a target in another encoding keeps its bytes", QStringLiteral("/bin/zsh"), QStringLiteral("/usr/bin"),
            { { QStringLiteral(".zshrc"), "# caf\xe9\n" } },
            { { QStringLiteral(".zshrc"), "# caf\xe9\n" + pathBlock } } },
    };
    // All six names are checked in each case, so a block written to the wrong file shows up as
    // well as a missing one.
    const QStringList startupNames { QStringLiteral(".bash_profile"), QStringLiteral(".bashrc"),
        QStringLiteral(".profile"), QStringLiteral(".zshrc"), QStringLiteral(".zprofile"), QStringLiteral(".zshenv") };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        InstallerSandbox sandbox;
        sandbox.installer.environment.insert(QStringLiteral("SHELL"), test.shell);
        // `replace` changes its string in place, so it works on a copy of the constant case's
        // path.
        sandbox.installer.environment.insert(
            QStringLiteral("PATH"), QString(test.path).replace(QStringLiteral("@HOME@"), sandbox.home));
        for (auto it = test.files.cbegin(); it != test.files.cend(); ++it)
            sandbox.folder.write(QStringLiteral("home/") + it.key(), it.value());

        // Called directly rather than through `installCLI`, so no launcher or link is needed.
        sandbox.installer.ensureUserBinOnPath();
        for (const QString& name : startupNames) {
            SCOPED_TRACE(name.toStdString());
            // Existence is checked separately because `readHomeFile` gives empty bytes for a
            // missing file, just as `value` does for a name without an entry. The content check
            // alone could not tell an absent file from an empty one.
            EXPECT_EQ(QFileInfo::exists(sandbox.homeFile(name)), test.expected.contains(name));
            EXPECT_EQ(sandbox.readHomeFile(name), test.expected.value(name));
        }
    }
}

TEST(IntegrationsLauncher, PathBlockKeepsALinkedStartupFileAndItsPermissions)
{
    InstallerSandbox sandbox;
    // The real file lies outside the home folder, as in a dotfiles repository, with `.zshrc` only
    // a link to it.
    const QString real = sandbox.folder.write(QStringLiteral("dotfiles/zshrc"), "export EDITOR=vi\n");
    ::chmod(QFile::encodeName(real).constData(), 0600);
    makeLink(real, sandbox.homeFile(QStringLiteral(".zshrc")));

    sandbox.installer.ensureUserBinOnPath();
    // Renaming a new file over `.zshrc` would replace the link with a regular file and leave the
    // real one without the block. The write has to reach the link's target.
    EXPECT_TRUE(IntegrationInstaller::isSymbolicLink(sandbox.homeFile(QStringLiteral(".zshrc"))));
    EXPECT_EQ(sandbox.folder.read(QStringLiteral("dotfiles/zshrc")), "export EDITOR=vi\n" + pathBlock);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &info), 0);
    // The mask removes the file type bits that `st_mode` also holds. A file recreated with default
    // permissions would usually be readable by others and fail here.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(IntegrationsLauncher, PathBlockNeverReplacesAnUnreadableStartupFile)
{
    // Permission bits do not stop root from reading, so the condition under test could not arise.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    InstallerSandbox locked;
    // Mode 0200 allows writing but not reading. The installer could overwrite the file yet cannot
    // know its content, so it has to leave it alone rather than treat it as empty.
    const QString zshrc = locked.folder.write(QStringLiteral("home/.zshrc"), "keep me\n");
    ::chmod(QFile::encodeName(zshrc).constData(), 0200);
    locked.installer.ensureUserBinOnPath();
    ::chmod(QFile::encodeName(zshrc).constData(), 0600);
    // Readable again by now; otherwise `readHomeFile` would give empty bytes and the comparison
    // would fail for the wrong reason.
    EXPECT_EQ(locked.readHomeFile(QStringLiteral(".zshrc")), QByteArray("keep me\n"));
}
