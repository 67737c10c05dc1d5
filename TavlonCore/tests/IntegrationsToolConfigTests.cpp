/*
 * Checks how the installer registers the `tavlon` command as a diff and merge tool in git and jj.
 * The git tests run the real program on a temporary global configuration file and read the values
 * back through a separate git process, so installer and test meet only in that file. The jj tests
 * put a recording shell script in place of jj, then compare the calls it logged or feed it a
 * prepared listing. Both groups cover install, status, removal, a missing program and the commands
 * a user can copy.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "Integrations/IntegrationInstaller.h"
#include "IntegrationsTestSupport.h"

using namespace tavlon;
using tavlon::testing::InstallerSandbox;
using tavlon::testing::runProgram;
using State = IntegrationInstaller::State;

namespace {

// Real git on a temporary global configuration file, read and written independently of the installer.
struct GitSandbox : InstallerSandbox {
    // Takes the configuration path from the installer, so both sides use the same file, and shuts
    // out the system-wide one. PATH is not included: `runProgram` starts from the test process's
    // environment, so the helpers still find git after a test changes the installer's PATH.
    QMap<QString, QString> gitEnvironment() const
    {
        return { { QStringLiteral("GIT_CONFIG_GLOBAL"),
                     installer.environment.value(QStringLiteral("GIT_CONFIG_GLOBAL")) },
            { QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1") } };
    }
    // The value travels as a single argument with no shell between, so `$LOCAL` and the quotes are
    // stored literally. A failed assertion ends only this helper, not the calling test.
    void set(const QString& key, const QString& value) const
    {
        ASSERT_EQ(runProgram(QStringLiteral("git"),
                      { QStringLiteral("config"), QStringLiteral("--global"), key, value }, gitEnvironment())
                      .exitCode,
            0);
    }
    // A key that is not set makes git exit with a nonzero code, which becomes `nullopt` and stays
    // distinct from a key set to an empty value. Any other failure of git gives `nullopt` too.
    std::optional<QString> get(const QString& key) const
    {
        const auto result = runProgram(QStringLiteral("git"),
            { QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("--get"), key }, gitEnvironment());
        if (result.exitCode != 0)
            return std::nullopt;
        return result.output.chopped(1); // git ends the value with a line feed
    }
};

// Written out here rather than taken from the installer, so an unintended change of the installed
// command fails a test. Raw strings keep the double quotes, which git's shell needs around paths
// with spaces.
const QString diffCommand = QStringLiteral(R"(tavlon --wait -- "$LOCAL" "$REMOTE")");
const QString mergeCommand
    = QStringLiteral(R"(tavlon --merge --output "$MERGED" --base "$BASE" -- "$LOCAL" "$REMOTE")");

// A stand-in for jj: records each call (JJ_CONFIG, then one argument per line, then "."), prints
// the file "listing" for `config list`, and rejects `config set` of the key written in "reject".
struct FakeJJ {
    // The script itself; `folder` holds it together with its `calls`, `listing` and `reject`
    // files. `folder` is computed from `path`, so the two must stay declared in this order.
    QString path;
    QString folder;

    explicit FakeJJ(const tavlon::testing::TempFolder& temp, const QString& relative = QStringLiteral("tools/jj"))
        : path(temp.filePath(relative))
        , folder(QFileInfo(path).absolutePath())
    {
        // `printf` repeats its format for each argument, giving one line apiece. For `config set
        // --user KEY VALUE` the script's `$2` is `set` and `$4` is KEY, which is what it compares
        // with `reject`. The call is logged before the rejection, so refused calls appear in
        // `calls` too.
        temp.write(relative,
            "#!/bin/sh\n"
            "dir=$(dirname \"$0\")\n"
            "printf '%s\\n' \"JJ_CONFIG=$JJ_CONFIG\" \"$@\" . >> \"$dir/calls\"\n"
            "if [ \"$2\" = list ] && [ -f \"$dir/listing\" ]; then cat \"$dir/listing\"; fi\n"
            "if [ \"$2\" = set ] && [ -f \"$dir/reject\" ] && [ \"$4\" = \"$(cat \"$dir/reject\")\" ]; "
            "then exit 1; fi\n"
            "exit 0\n");
        // Without the execute bit the installer would treat the script as a missing jj.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }

    // The file is closed when the function returns, so the script sees the full content on its
    // next run.
    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // No `calls` file means the script never ran, which gives an empty list. Arguments that are
    // empty, equal to `.` or contain a line feed would not survive this format, so tests must not
    // rely on them.
    QList<QStringList> calls() const
    {
        QFile file(folder + QStringLiteral("/calls"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Starts with one open record. The lines `JJ_CONFIG=x`, `config`, `list`, `.` fill it with
        // three entries, and the `.` opens the next.
        QList<QStringList> calls { {} };
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line == QStringLiteral("."))
                calls.append(QStringList());
            else
                calls.last().append(line);
        }
        // The last `.` has opened a record that nothing follows, so it is dropped.
        calls.removeLast();
        return calls;
    }
};

// Builds a record in the form `calls` returns, with the JJ_CONFIG line ahead of the arguments.
QStringList jjCall(const QString& config, const QStringList& arguments)
{
    return QStringList { QStringLiteral("JJ_CONFIG=") + config } + arguments;
}

} // namespace

TEST(IntegrationsGit, InstallWritesTheFiveValuesAndUninstallKeepsAnotherDefaultTool)
{
    GitSandbox sandbox;
    // Confirms that the sandbox starts empty; otherwise the values below might not come from this
    // install.
    ASSERT_EQ(sandbox.installer.gitStatus(), State::notInstalled());
    ASSERT_TRUE(sandbox.installer.installGit().has_value());

    EXPECT_EQ(sandbox.get(QStringLiteral("diff.tool")), QStringLiteral("tavlon"));
    EXPECT_EQ(sandbox.get(QStringLiteral("difftool.tavlon.cmd")), diffCommand);
    EXPECT_EQ(sandbox.get(QStringLiteral("merge.tool")), QStringLiteral("tavlon"));
    EXPECT_EQ(sandbox.get(QStringLiteral("mergetool.tavlon.cmd")), mergeCommand);
    EXPECT_EQ(sandbox.get(QStringLiteral("mergetool.tavlon.trustExitCode")), QStringLiteral("true"));
    // Fixed lengths catch a stray space or quote that a joint edit of the installer and these
    // constants would hide.
    EXPECT_EQ(diffCommand.size(), 35);
    EXPECT_EQ(mergeCommand.size(), 70);
    EXPECT_EQ(sandbox.installer.gitStatus(), State::installed());

    // Another tool chosen as the default diff tool stays; our merge default and our keys go.
    sandbox.set(QStringLiteral("diff.tool"), QStringLiteral("othertool"));
    sandbox.set(QStringLiteral("difftool.othertool.cmd"), QStringLiteral("othertool $LOCAL $REMOTE"));
    // The default tool plays no part in the status: with `diff.tool` pointing elsewhere, our
    // commands are still in place.
    EXPECT_EQ(sandbox.installer.gitStatus(), State::installed());
    // Removal has to look at who owns `diff.tool` and `merge.tool`: the first now names another
    // tool and stays, the second still names ours and goes.
    sandbox.installer.uninstallGit();
    EXPECT_EQ(sandbox.get(QStringLiteral("diff.tool")), QStringLiteral("othertool"));
    EXPECT_EQ(sandbox.get(QStringLiteral("difftool.othertool.cmd")), QStringLiteral("othertool $LOCAL $REMOTE"));
    for (const char* key :
        { "merge.tool", "difftool.tavlon.cmd", "mergetool.tavlon.cmd", "mergetool.tavlon.trustExitCode" })
        EXPECT_EQ(sandbox.get(QString::fromLatin1(key)), std::nullopt) << key;
    // The other tool's entries are still in the file, so only our own keys may count towards the
    // status.
    EXPECT_EQ(sandbox.installer.gitStatus(), State::notInstalled());
}

TEST(IntegrationsGit, StatusComparesTheCommandsAndTheTrustFlag)
{
    const State outdated = State::outdated(QStringLiteral("git config differs from this build"));
    // An empty optional leaves its key unset, which differs from setting it to an empty value.
    struct Case {
        const char* name;
        std::optional<QString> diff, merge, trust;
        State expected;
    };
    // No case sets `diff.tool` or `merge.tool`, so installed here rests on the two commands and
    // the flag alone. One command on its own already counts as outdated, while the flag on its own
    // counts as not installed. The flag is compared without regard to case, so `TRUE` passes.
    const std::vector<Case> cases {
        { "only the diff command", diffCommand, std::nullopt, std::nullopt, outdated },
        { "trust in capitals", diffCommand, mergeCommand, QStringLiteral("TRUE"), State::installed() },
        { "trust false", diffCommand, mergeCommand, QStringLiteral("false"), outdated },
        { "trust absent", diffCommand, mergeCommand, std::nullopt, outdated },
        { "only trust", std::nullopt, std::nullopt, QStringLiteral("true"), State::notInstalled() },
        { "an older diff command", QStringLiteral("tavlon \"$LOCAL\" \"$REMOTE\""), mergeCommand,
            QStringLiteral("true"), outdated },
        // Written by builds before the paths were put after "--": still the installed integration.
        { "the diff command without --", QStringLiteral("tavlon --wait \"$LOCAL\" \"$REMOTE\""), mergeCommand,
            QStringLiteral("true"), State::installed() },
        { "trailing spaces are trimmed", diffCommand + QStringLiteral("  "), mergeCommand, QStringLiteral("true"),
            State::installed() },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new configuration file for each case, so an unset key is really absent and not left
        // from the case before.
        GitSandbox sandbox;
        if (test.diff)
            sandbox.set(QStringLiteral("difftool.tavlon.cmd"), *test.diff);
        if (test.merge)
            sandbox.set(QStringLiteral("mergetool.tavlon.cmd"), *test.merge);
        if (test.trust)
            sandbox.set(QStringLiteral("mergetool.tavlon.trustExitCode"), *test.trust);
        EXPECT_EQ(sandbox.installer.gitStatus(), test.expected);
    }
}

TEST(IntegrationsGit, MissingGitReadsAsNotInstalledAndFailsOnTheFirstKey)
{
    GitSandbox sandbox;
    QDir().mkpath(sandbox.folder.filePath(QStringLiteral("empty")));
    // The installer now finds no git, because its PATH holds one empty folder. Only its own
    // environment changes, not that of the test process.
    sandbox.installer.environment.insert(QStringLiteral("PATH"), sandbox.folder.filePath(QStringLiteral("empty")));

    // Unlike a missing jj, a missing git has no state of its own and reads as not installed.
    EXPECT_EQ(sandbox.installer.gitStatus(), State::notInstalled());
    const auto result = sandbox.installer.installGit();
    ASSERT_FALSE(result.has_value());
    // `diff.tool` is the first key written, so its name in the error shows that installing stopped
    // at once.
    EXPECT_EQ(result.error(), IntegrationError::gitConfigFailed(QStringLiteral("diff.tool")));
    EXPECT_EQ(result.error().description(), QStringLiteral("git config failed setting diff.tool. Is git installed?"));
    // A program that cannot be started gives empty output, the same as one that prints nothing.
    EXPECT_EQ(sandbox.installer.runGit({ QStringLiteral("--version") }).output, QString());
}

TEST(IntegrationsGit, CopyableCommandsGiveTheSameConfiguration)
{
    GitSandbox sandbox;
    const QString commands = sandbox.installer.gitConfigCommands();
    // Five commands joined by four line feeds, one for each value `installGit` writes.
    EXPECT_EQ(commands.split(QLatin1Char('\n')).size(), 5);
    // The single quotes keep the user's shell from expanding `$LOCAL` and `$REMOTE` or removing
    // the double quotes; git needs both intact when it later runs the command.
    EXPECT_EQ(commands.split(QLatin1Char('\n'))[1],
        QStringLiteral(R"(git config --global difftool.tavlon.cmd 'tavlon --wait -- "$LOCAL" "$REMOTE"')"));
    EXPECT_FALSE(commands.endsWith(QLatin1Char('\n')));

    // With `-e` the shell stops at the first failing command. Without it the exit code would be
    // that of the last command only, and an earlier failure could pass unseen.
    const auto shell
        = runProgram(QStringLiteral("/bin/sh"), { QStringLiteral("-ec"), commands }, sandbox.gitEnvironment());
    ASSERT_EQ(shell.exitCode, 0);
    EXPECT_EQ(sandbox.installer.gitStatus(), State::installed());
    // Checked separately because `gitStatus` does not look at the default tools and would report
    // installed without this one.
    EXPECT_EQ(sandbox.get(QStringLiteral("merge.tool")), QStringLiteral("tavlon"));
}

TEST(IntegrationsJJ, InstallAndUninstallRunJJConfigWithTheOverriddenConfigurationFile)
{
    InstallerSandbox sandbox;
    const FakeJJ jj(sandbox.folder);
    // The space in the name shows that the path reaches jj whole.
    const QString config = sandbox.folder.filePath(QStringLiteral("jj config.toml"));
    sandbox.installer.jjBinaryOverride = jj.path;
    sandbox.installer.jjConfigOverride = config;

    ASSERT_TRUE(sandbox.installer.installJJ().has_value());
    // Run before the log is read, so a single comparison covers both calls and their order.
    sandbox.installer.uninstallJJ();
    const QStringList set { QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("--user") };
    const QStringList unset { QStringLiteral("config"), QStringLiteral("unset"), QStringLiteral("--user") };
    // Six records: three keys set, then the same three unset in the same order. The argument lists
    // go to jj as one argument each, brackets and quotes included, because jj parses them as TOML
    // arrays.
    const QList<QStringList> expected {
        jjCall(config, set + QStringList { QStringLiteral("merge-tools.tavlon.program"), QStringLiteral("tavlon") }),
        jjCall(config,
            set
                + QStringList { QStringLiteral("merge-tools.tavlon.diff-args"),
                    QStringLiteral(R"(["--wait", "--", "$left", "$right"])") }),
        jjCall(config,
            set
                + QStringList { QStringLiteral("merge-tools.tavlon.merge-args"),
                    QStringLiteral(
                        R"(["--merge", "--output", "$output", "--base", "$base", "--", "$left", "$right"])") }),
        jjCall(config, unset + QStringList { QStringLiteral("merge-tools.tavlon.program") }),
        jjCall(config, unset + QStringList { QStringLiteral("merge-tools.tavlon.diff-args") }),
        jjCall(config, unset + QStringList { QStringLiteral("merge-tools.tavlon.merge-args") }),
    };
    EXPECT_EQ(jj.calls(), expected);
    // These are the lengths of the list texts as passed to jj, with brackets, quotes and the
    // spaces after the commas.
    EXPECT_EQ(IntegrationInstaller::jjDiffArguments.size(), 35);
    EXPECT_EQ(IntegrationInstaller::jjMergeArguments.size(), 78);
}

TEST(IntegrationsJJ, InstallStopsAtTheFirstRejectedKey)
{
    InstallerSandbox sandbox;
    const FakeJJ jj(sandbox.folder);
    // The script exits with 1 for this key alone, so the `program` key before it succeeds and the
    // failure falls in the middle of the install.
    jj.writeFile(QStringLiteral("reject"), "merge-tools.tavlon.diff-args");
    sandbox.installer.jjBinaryOverride = jj.path;

    const auto result = sandbox.installer.installJJ();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), IntegrationError::jjConfigFailed(QStringLiteral("merge-tools.tavlon.diff-args")));
    EXPECT_EQ(result.error().description(),
        QStringLiteral("jj config failed setting merge-tools.tavlon.diff-args. Is jj installed and current?"));
    ASSERT_EQ(jj.calls().size(), 2); // program set, diff-args rejected, merge-args never tried
    // An unset variable expands to nothing in the script, but the prefix keeps the line from being
    // empty, so `calls` does not skip it.
    EXPECT_EQ(jj.calls()[0].first(), QStringLiteral("JJ_CONFIG=")); // no override: the inherited environment
}

TEST(IntegrationsJJ, StatusReadsTheListedUserConfiguration)
{
    // The three lines in the form jj lists them, holding the values `installJJ` sets.
    const QByteArray current = "merge-tools.tavlon.program = \"tavlon\"\n"
                               "merge-tools.tavlon.diff-args = [\"--wait\", \"--\", \"$left\", \"$right\"]\n"
                               "merge-tools.tavlon.merge-args = [\"--merge\", \"--output\", \"$output\", \"--base\", "
                               "\"$base\", \"--\", \"$left\", \"$right\"]\n";
    const State outdated = State::outdated(QStringLiteral("jj config differs from this build"));
    struct Case {
        const char* name;
        std::optional<QByteArray> listing;
        State expected;
    };
    // The script prints its listing whatever key is asked for, so in the `meld` case the installer
    // itself has to see that the lines are not ours. Cutting `current` at the `merge-args` key
    // leaves the first two lines, a partial setup that counts as outdated.
    const std::vector<Case> cases {
        { "nothing listed", std::nullopt, State::notInstalled() },
        { "another tool only", "merge-tools.meld.program = \"meld\"\n", State::notInstalled() },
        { "current", current, State::installed() },
        { "without merge-args", current.left(current.indexOf("merge-tools.tavlon.merge-args")), outdated },
        { "another program", QByteArray(current).replace("= \"tavlon\"", "= \"/opt/tavlon\""), outdated },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        InstallerSandbox sandbox;
        const FakeJJ jj(sandbox.folder);
        if (test.listing)
            jj.writeFile(QStringLiteral("listing"), *test.listing);
        sandbox.installer.jjBinaryOverride = jj.path;
        EXPECT_EQ(sandbox.installer.jjStatus(), test.expected);
        // One listing has to be enough for the whole status, rather than one call for each key.
        ASSERT_EQ(jj.calls().size(), 1);
        // `mid(1)` drops the JJ_CONFIG line, which depends on the environment the test runs in.
        EXPECT_EQ(jj.calls()[0].mid(1),
            (QStringList { QStringLiteral("config"), QStringLiteral("list"), QStringLiteral("--user"),
                QStringLiteral("merge-tools.tavlon") }));
    }
}

TEST(IntegrationsJJ, MissingJJIsUnavailableAndFailsOnTheProgramKey)
{
    InstallerSandbox sandbox;
    // Neither the file nor its folder exists.
    sandbox.installer.jjBinaryOverride = sandbox.folder.filePath(QStringLiteral("no/jj"));
    // Not executable is as good as missing.
    const QString plain = sandbox.folder.write(QStringLiteral("plain/jj"), "#!/bin/sh\n");

    // The braced list holds copies of both paths, so assigning the override inside the loop does
    // not change what is being iterated.
    for (const QString& path : { *sandbox.installer.jjBinaryOverride, plain }) {
        SCOPED_TRACE(path.toStdString());
        sandbox.installer.jjBinaryOverride = path;
        EXPECT_EQ(sandbox.installer.jjExecutable(), std::nullopt);
        EXPECT_EQ(sandbox.installer.jjStatus(), State::unavailable(QStringLiteral("jj (Jujutsu) is not installed")));
        const auto result = sandbox.installer.installJJ();
        ASSERT_FALSE(result.has_value());
        // The first key to be set is named, so the install gave up before trying the other two.
        EXPECT_EQ(result.error(), IntegrationError::jjConfigFailed(QStringLiteral("merge-tools.tavlon.program")));
        sandbox.installer.uninstallJJ(); // nothing to run, nothing to fail
    }
}

TEST(IntegrationsJJ, FoundInTheHomeFoldersCargoBinWithoutAnOverride)
{
    // A jj at one of these system paths could be found instead of the one under test, and the
    // sandbox cannot hide absolute paths. Skipping avoids a failure that depends on the machine.
    for (const char* system : { "/usr/local/bin/jj", "/usr/bin/jj", "/home/linuxbrew/.linuxbrew/bin/jj" }) {
        if (QFileInfo(QString::fromLatin1(system)).isExecutable())
            GTEST_SKIP() << "a system jj is installed at " << system;
    }
    InstallerSandbox sandbox;
    // Checked before the script exists. The same installer finds it two lines later, so a failed
    // search must not be remembered.
    EXPECT_EQ(sandbox.installer.jjExecutable(), std::nullopt);
    // This relative path falls inside the sandbox's home folder, where the search is expected to
    // look.
    const FakeJJ jj(sandbox.folder, QStringLiteral("home/.cargo/bin/jj"));
    EXPECT_EQ(sandbox.installer.jjExecutable(), jj.path);
    EXPECT_EQ(sandbox.installer.jjStatus(), State::notInstalled());
    // Only `jjStatus` ran the script; both searches for the executable looked at the file without
    // starting it.
    EXPECT_EQ(jj.calls().size(), 1);
}

TEST(IntegrationsJJ, CopyableCommands)
{
    InstallerSandbox sandbox;
    // Compared as text only, not run. The lists are in single quotes so that a shell passes
    // `$left`, `$output` and the inner double quotes on unchanged, and no line feed follows the
    // last command.
    EXPECT_EQ(sandbox.installer.jjConfigCommands(),
        QStringLiteral("jj config set --user merge-tools.tavlon.program tavlon\n"
                       R"(jj config set --user merge-tools.tavlon.diff-args '["--wait", "--", "$left", "$right"]')"
                       "\n"
                       R"(jj config set --user merge-tools.tavlon.merge-args '["--merge", "--output", "$output", )"
                       R"("--base", "$base", "--", "$left", "$right"]')"));
}
