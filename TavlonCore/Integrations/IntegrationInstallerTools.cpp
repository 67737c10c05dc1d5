// git's and jj's diff and merge tool configuration. Both are changed only by running the tools
// themselves (`git config --global`, `jj config set --user`), never by editing their files.

#include "Integrations/IntegrationInstaller.h"

#include <QtCore/QFileInfo>

#include <array>

namespace tavlon {

// "--" before the paths: git names a file "-x.txt" as it is, and it must not become an option.
const QString IntegrationInstaller::gitDiffToolCommand = QStringLiteral(R"(tavlon --wait -- "$LOCAL" "$REMOTE")");
// What earlier builds configured; it still counts as installed.
const QString IntegrationInstaller::earlierGitDiffToolCommand = QStringLiteral(R"(tavlon --wait "$LOCAL" "$REMOTE")");
// Git runs this text in a shell with the four variables set, so the double quotes keep a path with
// spaces as one word. The merge is written to $MERGED, and the base is passed as an option because
// just the two sides follow "--".
const QString IntegrationInstaller::gitMergeToolCommand
    = QStringLiteral(R"(tavlon --merge --output "$MERGED" --base "$BASE" -- "$LOCAL" "$REMOTE")");
// A TOML array in which jj itself replaces $left and $right. Each element reaches the program as
// one argument with no shell between, so the paths need no inner quotes as they do for git.
const QString IntegrationInstaller::jjDiffArguments = QStringLiteral(R"(["--wait", "--", "$left", "$right"])");
const QString IntegrationInstaller::jjMergeArguments
    = QStringLiteral(R"(["--merge", "--output", "$output", "--base", "$base", "--", "$left", "$right"])");

namespace {

struct ConfigValue {
    QString key;
    QString value;
};

// Written in this order by installGit. The first and third keys are git's own defaults, which
// another tool may hold as well; the others exist under the name tavlon alone. With trustExitCode
// set, git takes the exit status of the merge command as its success, so cancelling a merge must
// end with a status other than 0.
std::array<ConfigValue, 5> gitValues()
{
    return { {
        { QStringLiteral("diff.tool"), QStringLiteral("tavlon") },
        { QStringLiteral("difftool.tavlon.cmd"), IntegrationInstaller::gitDiffToolCommand },
        { QStringLiteral("merge.tool"), QStringLiteral("tavlon") },
        { QStringLiteral("mergetool.tavlon.cmd"), IntegrationInstaller::gitMergeToolCommand },
        { QStringLiteral("mergetool.tavlon.trustExitCode"), QStringLiteral("true") },
    } };
}

// Install and uninstall both walk this list, so a key added here is also unset later. Nothing here
// makes tavlon jj's default tool.
std::array<ConfigValue, 3> jjValues()
{
    return { {
        { QStringLiteral("merge-tools.tavlon.program"), QStringLiteral("tavlon") },
        { QStringLiteral("merge-tools.tavlon.diff-args"), IntegrationInstaller::jjDiffArguments },
        { QStringLiteral("merge-tools.tavlon.merge-args"), IntegrationInstaller::jjMergeArguments },
    } };
}

// A key added to gitValues under the name tavlon belongs here too, or an uninstall leaves it
// behind. diff.tool and merge.tool are left out because uninstallGit has to look at their value
// first.
QStringList gitKeysWeOwn()
{
    return { QStringLiteral("difftool.tavlon.cmd"), QStringLiteral("mergetool.tavlon.cmd"),
        QStringLiteral("mergetool.tavlon.trustExitCode") };
}

} // namespace

// ----- git

std::optional<QString> IntegrationInstaller::gitConfigValue(const QString& key) const
{
    const ProcessOutcome outcome
        = runGit({ QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("--get"), key });
    // An absent key, a failed run and an empty value all come back as nullopt. Callers compare the
    // value as a whole, so a line break left at its end would make them see a difference.
    if (outcome.status != 0 || outcome.output.isEmpty())
        return std::nullopt;
    return outcome.output;
}

IntegrationInstaller::Result IntegrationInstaller::setGitConfig(const QString& key, const QString& value) const
{
    // Git refuses to replace a key that holds several values with one; that too comes back as an
    // error naming the key.
    if (runGit({ QStringLiteral("config"), QStringLiteral("--global"), key, value }).status != 0)
        return std::unexpected(IntegrationError::gitConfigFailed(key));
    return {};
}

IntegrationInstaller::State IntegrationInstaller::gitStatus() const
{
    const std::optional<QString> diffCommand = gitConfigValue(QStringLiteral("difftool.tavlon.cmd"));
    const std::optional<QString> mergeCommand = gitConfigValue(QStringLiteral("mergetool.tavlon.cmd"));
    const std::optional<QString> trust = gitConfigValue(QStringLiteral("mergetool.tavlon.trustExitCode"));
    // The two commands alone tell whether anything is installed. The default tool is not asked
    // for, so a user who prefers another default still has a working installation.
    if (!diffCommand && !mergeCommand)
        return State::notInstalled();
    // An absent value equals neither command. For example, the earlier diff command with the
    // current merge command and trust "True" is installed, while the same diff command without a
    // merge command is outdated.
    const bool diffCurrent = diffCommand == gitDiffToolCommand || diffCommand == earlierGitDiffToolCommand;
    if (diffCurrent && mergeCommand == gitMergeToolCommand && trust
        && trust->toLower() == QStringLiteral("true"))
        return State::installed();
    return State::outdated(QStringLiteral("git config differs from this build"));
}

IntegrationInstaller::Result IntegrationInstaller::installGit() const
{
    for (const ConfigValue& entry : gitValues()) {
        // Stops at the first failure and keeps what was already written: if merge.tool fails, both
        // diff keys stay set. Running the install again writes the same values over them.
        if (Result result = setGitConfig(entry.key, entry.value); !result)
            return result;
    }
    return {};
}

void IntegrationInstaller::uninstallGit() const
{
    // The default tool is unset only while it is ours; another tool chosen by the user stays.
    for (const QString& key : { QStringLiteral("diff.tool"), QStringLiteral("merge.tool") }) {
        if (gitConfigValue(key) == QStringLiteral("tavlon"))
            runGit({ QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("--unset"), key });
    }
    // The exit statuses are dropped, since unsetting an absent key fails and a second uninstall
    // should do no harm.
    for (const QString& key : gitKeysWeOwn())
        runGit({ QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("--unset"), key });
}

QString IntegrationInstaller::gitConfigCommands() const
{
    // For pasting into a shell. The single quotes keep $LOCAL and the double quotes as they are,
    // so git stores the variables and not their values at that moment.
    return QStringList {
        QStringLiteral("git config --global diff.tool tavlon"),
        QStringLiteral("git config --global difftool.tavlon.cmd '%1'").arg(gitDiffToolCommand),
        QStringLiteral("git config --global merge.tool tavlon"),
        QStringLiteral("git config --global mergetool.tavlon.cmd '%1'").arg(gitMergeToolCommand),
        QStringLiteral("git config --global mergetool.tavlon.trustExitCode true"),
    }
        .join(QLatin1Char('\n'));
}

// ----- jj

std::optional<QString> IntegrationInstaller::jjExecutable() const
{
    const auto executable = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    // An override decides alone: if it is not an executable file, jj counts as missing and the
    // usual places are not tried.
    if (jjBinaryOverride)
        return executable(*jjBinaryOverride) ? jjBinaryOverride : std::nullopt;
    const QStringList candidates {
        QStringLiteral("/usr/local/bin/jj"),
        QStringLiteral("/usr/bin/jj"),
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin/jj"),
        homeDirectory + QStringLiteral("/.cargo/bin/jj"),
        homeDirectory + QStringLiteral("/.local/bin/jj"),
    };
    // The first match wins, so /usr/bin/jj is taken before one in ~/.cargo/bin. PATH is not
    // searched.
    for (const QString& candidate : candidates) {
        if (executable(candidate))
            return candidate;
    }
    return std::nullopt;
}

ProcessOutcome IntegrationInstaller::runJJ(const QStringList& arguments) const
{
    const std::optional<QString> program = jjExecutable();
    // A status of -1 makes setJJConfig report a failure just as a failed run would.
    if (!program)
        return { -1, {} };
    // A copy, so that JJ_CONFIG, which makes jj use another file as the user's configuration,
    // reaches this child process alone.
    QMap<QString, QString> childEnvironment = environment;
    if (jjConfigOverride)
        childEnvironment.insert(QStringLiteral("JJ_CONFIG"), *jjConfigOverride);
    return runTool(QStringLiteral("jj"), *program, arguments, childEnvironment);
}

IntegrationInstaller::Result IntegrationInstaller::setJJConfig(const QString& key, const QString& value) const
{
    if (runJJ({ QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("--user"), key, value }).status != 0)
        return std::unexpected(IntegrationError::jjConfigFailed(key));
    return {};
}

IntegrationInstaller::State IntegrationInstaller::jjStatus() const
{
    if (!jjExecutable())
        return State::unavailable(QStringLiteral("jj (Jujutsu) is not installed"));
    // Only the listed text decides; the exit status is not looked at.
    const QString output = runJJ({ QStringLiteral("config"), QStringLiteral("list"), QStringLiteral("--user"),
                                     QStringLiteral("merge-tools.tavlon") })
                               .output;
    if (!output.contains(QStringLiteral("merge-tools.tavlon")))
        return State::notInstalled();
    const QStringList required {
        QStringLiteral(R"(program = "tavlon")"),
        QStringLiteral("diff-args"),
        QStringLiteral("--wait"),
        QStringLiteral("$left"),
        QStringLiteral("merge-args"),
        QStringLiteral("--merge"),
        QStringLiteral("$output"),
    };
    // Looks for pieces of text anywhere in the listing, not for exact values by key. Diff
    // arguments without "--" therefore still count as installed, while a missing "--wait" makes
    // the state outdated.
    for (const QString& text : required) {
        if (!output.contains(text))
            return State::outdated(QStringLiteral("jj config differs from this build"));
    }
    return State::installed();
}

IntegrationInstaller::Result IntegrationInstaller::installJJ() const
{
    // As with git, a failure leaves the earlier keys written, and a repeated install overwrites
    // them.
    for (const ConfigValue& entry : jjValues()) {
        if (Result result = setJJConfig(entry.key, entry.value); !result)
            return result;
    }
    return {};
}

void IntegrationInstaller::uninstallJJ() const
{
    // All of these keys carry the tool's own name, so they are unset without looking at their
    // values.
    for (const ConfigValue& entry : jjValues())
        runJJ({ QStringLiteral("config"), QStringLiteral("unset"), QStringLiteral("--user"), entry.key });
}

QString IntegrationInstaller::jjConfigCommands() const
{
    return QStringList {
        QStringLiteral("jj config set --user merge-tools.tavlon.program tavlon"),
        QStringLiteral("jj config set --user merge-tools.tavlon.diff-args '%1'").arg(jjDiffArguments),
        QStringLiteral("jj config set --user merge-tools.tavlon.merge-args '%1'").arg(jjMergeArguments),
    }
        .join(QLatin1Char('\n'));
}

} // namespace tavlon
