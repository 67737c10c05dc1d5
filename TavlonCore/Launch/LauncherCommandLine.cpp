/*
 * Turns the launcher's argument list into a LauncherCommand, or into the first error found, and a
 * LaunchRequest into the JobTicket for the job. parseLauncherArguments sorts the arguments into
 * values, flags and positional paths, settles on one mode, refuses options that do not belong to
 * it, and then fills the request in that mode's branch. Paths go through absoluteLaunchPath before
 * they are checked, stored or compared with one another. LaunchRequest::ticket works on a finished
 * request and relies on its paths not repeating. No state is kept between calls, but the file
 * system is asked whether inputs exist.
 */
#include "Launch/LauncherCommandLine.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include "Review/PairsReviewScanner.h"

namespace tavlon {

namespace {

using Error = LauncherCommandLineError;

// The std::unexpected returned here converts to a std::expected of any value type, so the scope
// parser, the argument parser and its path lambdas can all return it directly.
std::unexpected<Error> failure(const QString& message)
{
    return std::unexpected(Error { message });
}

// Options that take a value, given as "--name value" or "--name=value".
const QStringList valueOptions = {
    QStringLiteral("--output"),
    QStringLiteral("--base"),
    QStringLiteral("--scope"),
    QStringLiteral("--pairs"),
    QStringLiteral("--patch"),
    QStringLiteral("--left-label"),
    QStringLiteral("--right-label"),
    QStringLiteral("--title"),
    QStringLiteral("--pr-repo"),
    QStringLiteral("--pr-number"),
    QStringLiteral("--pr-head"),
    QStringLiteral("--pr-gh"),
};

// Options that stand alone. An option must be in exactly one of the two lists: the scan looks here
// first, and a name in neither list is refused as unknown.
const QStringList flagOptions = {
    QStringLiteral("--wait"),
    QStringLiteral("--merge"),
    QStringLiteral("--review"),
    QStringLiteral("--background"),
    QStringLiteral("--watch"),
    QStringLiteral("--help"),
    QStringLiteral("-h"),
    QStringLiteral("--version"),
};

// "working-tree", "staged", "BASE..HEAD" or any other text as a ref to compare against. A git ref name
// never contains "..", so a range cannot be mistaken for a ref.
std::expected<GitDiffScope, Error> parseScope(const QString& text)
{
    // The two keywords win over refs of the same name. A branch called "staged" can still be named
    // as "refs/heads/staged", which falls through to the last case.
    if (text == QLatin1String("working-tree"))
        return GitDiffScope::workingTree();
    if (text == QLatin1String("staged"))
        return GitDiffScope::staged();
    // The split is at the first "..": "main..topic" gives the base "main" and the head "topic".
    const qsizetype dots = text.indexOf(QLatin1String(".."));
    if (dots >= 0) {
        const QString base = text.left(dots);
        QString head = text.mid(dots + 2);
        // A head that starts with "." comes from three dots: "main...topic" splits into "main" and
        // ".topic". It is refused here instead of being passed on as a range with an odd head.
        if (head.startsWith(QLatin1Char('.')))
            return failure(QStringLiteral("--scope %1: use BASE..HEAD for a range").arg(text));
        if (base.isEmpty() || head.isEmpty())
            return failure(QStringLiteral("--scope %1: a range needs both BASE and HEAD").arg(text));
        return GitDiffScope::range(base, head);
    }
    // Reached by "--scope=" or an empty argument after "--scope", since an empty text holds no
    // "..".
    if (text.isEmpty())
        return failure(QStringLiteral("--scope needs a value"));
    return GitDiffScope::vsRef(text);
}

} // namespace

// A path that is already absolute ignores the working directory and is only cleaned. With "/w/x"
// as the working directory, "../a//b" becomes "/w/a/b".
QString absoluteLaunchPath(const QString& path, const QString& workingDirectory)
{
    // QDir::cleanPath works on the text alone: it never follows a symbolic link, so "link/../x" keeps the
    // meaning the job intake gives it.
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path));
}

std::expected<LauncherCommand, LauncherCommandLineError> parseLauncherArguments(
    const QStringList& arguments, const QString& workingDirectory)
{
    QMap<QString, QString> values;
    QSet<QString> flags;
    QStringList positional;

    // One pass from left to right. Options and positional paths may be mixed freely until "--",
    // and their meaning is judged only after the pass, so the order of options does not matter.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Everything after "--" is a path, even when it starts with "-". This is how a file named
        // like an option can be given.
        if (argument == QLatin1String("--")) {
            positional += arguments.mid(i + 1);
            break;
        }
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            positional.append(argument);
            continue;
        }
        // Only the bare spelling matches here. "-h" is stored as "--help" so that later code has
        // one name to test, and a repeated flag changes nothing because the flags form a set.
        if (flagOptions.contains(argument)) {
            flags.insert(argument == QLatin1String("-h") ? QStringLiteral("--help") : argument);
            continue;
        }
        // The split is at the first "=", so "--title=a=b" gives the value "a=b". "--title=" gives
        // an empty value, which still counts as given.
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = equals > 0 ? argument.left(equals) : argument;
        if (!valueOptions.contains(name)) {
            // "--wait=1" gets here because only the name before "=" is a known flag; it deserves a
            // clearer message than "unknown option".
            if (flagOptions.contains(name))
                return failure(QStringLiteral("%1 takes no value").arg(name));
            return failure(QStringLiteral("unknown option %1").arg(argument));
        }
        QString value;
        if (equals > 0) {
            value = argument.mid(equals + 1);
        } else {
            // The next argument is taken as the value whatever it looks like: "--patch -" yields
            // "-", and "--title --wait" makes "--wait" the title. Advancing i keeps the value from
            // being read again as an argument.
            if (i + 1 >= arguments.size())
                return failure(QStringLiteral("%1 needs a value").arg(name));
            value = arguments[++i];
        }
        if (values.contains(name))
            return failure(QStringLiteral("%1 is given more than once").arg(name));
        values.insert(name, value);
    }

    // Tested after the scan but before the checks on modes and paths: "--merge --help" shows the
    // help, while an unknown option beside "--help" is still an error. Help wins when both flags
    // are given.
    if (flags.contains(QStringLiteral("--help")))
        return LauncherCommand { LauncherCommand::Action::help, {} };
    if (flags.contains(QStringLiteral("--version")))
        return LauncherCommand { LauncherCommand::Action::version, {} };

    LaunchRequest request;
    request.wait = flags.contains(QStringLiteral("--wait"));
    request.background = flags.contains(QStringLiteral("--background"));
    request.watch = flags.contains(QStringLiteral("--watch"));
    // A label stays unset unless its option was given, so an empty label remains distinct from
    // none. ticket() depends on this when it picks a title for a patch.
    for (const auto& [option, field] : { std::pair { QStringLiteral("--left-label"), &request.labelLeft },
             std::pair { QStringLiteral("--right-label"), &request.labelRight },
             std::pair { QStringLiteral("--title"), &request.labelTitle } }) {
        if (values.contains(option))
            *field = values.value(option);
    }

    // Two modes come from flags and two from options with a value, so both containers are
    // searched. The names are collected rather than counted so that the error can list the ones in
    // conflict.
    QStringList modes;
    if (flags.contains(QStringLiteral("--merge")))
        modes.append(QStringLiteral("--merge"));
    if (flags.contains(QStringLiteral("--review")))
        modes.append(QStringLiteral("--review"));
    if (values.contains(QStringLiteral("--pairs")))
        modes.append(QStringLiteral("--pairs"));
    if (values.contains(QStringLiteral("--patch")))
        modes.append(QStringLiteral("--patch"));
    if (modes.size() > 1)
        return failure(QStringLiteral("%1 cannot be combined").arg(modes.join(QLatin1String(" and "))));
    // Empty when no mode option was given, which stands for a plain comparison of two paths and
    // leads to the last branch below.
    const QString mode = modes.value(0);

    // Answers an error when the option is present outside its modes. In a plain comparison the
    // mode is empty and matches no list, so such options are refused there too instead of being
    // silently ignored.
    auto requireOnlyWith
        = [&](const QString& option, bool present, const QStringList& allowed) -> std::optional<Error> {
        if (present && !allowed.contains(mode))
            return Error {
                QStringLiteral("%1 can only be used with %2").arg(option, allowed.join(QLatin1String(" or ")))
            };
        return std::nullopt;
    };
    for (const QString& option : { QStringLiteral("--output"), QStringLiteral("--base") }) {
        if (auto error = requireOnlyWith(option, values.contains(option), { QStringLiteral("--merge") }))
            return std::unexpected(*error);
    }
    const QStringList reviewOptions = { QStringLiteral("--scope"), QStringLiteral("--pr-repo"),
        QStringLiteral("--pr-number"), QStringLiteral("--pr-head"), QStringLiteral("--pr-gh") };
    for (const QString& option : reviewOptions) {
        if (auto error = requireOnlyWith(option, values.contains(option), { QStringLiteral("--review") }))
            return std::unexpected(*error);
    }
    if (auto error = requireOnlyWith(
            QStringLiteral("--watch"), request.watch, { QStringLiteral("--review"), QStringLiteral("--pairs") }))
        return std::unexpected(*error);

    auto absolute = [&](const QString& path) { return absoluteLaunchPath(path, workingDirectory); };
    // Checks an input path and answers its absolute form, while messages quote the path as it was
    // typed. The empty case must come first: made absolute, an empty path would become the working
    // directory, which normally exists. A symbolic link whose target is gone counts as missing.
    auto existing = [&](const QString& given) -> std::expected<QString, Error> {
        if (given.isEmpty())
            return failure(QStringLiteral("an empty path was given"));
        const QString path = absolute(given);
        if (!QFileInfo::exists(path))
            return failure(QStringLiteral("%1: no such file or folder").arg(given));
        return path;
    };

    if (mode == QLatin1String("--merge")) {
        if (positional.size() != 2)
            return failure(QStringLiteral("--merge needs LOCAL and REMOTE after --"));
        if (!values.contains(QStringLiteral("--output")))
            return failure(QStringLiteral("--merge needs --output MERGED"));
        if (!values.contains(QStringLiteral("--base")))
            return failure(QStringLiteral("--merge needs --base BASE"));
        // The output skips `existing`, so its empty case needs a test of its own; otherwise the
        // working directory would become the merge's output.
        const QString output = values.value(QStringLiteral("--output"));
        if (output.isEmpty())
            return failure(QStringLiteral("an empty path was given"));
        request.mode = JobTicket::Mode::merge;
        // git and jj wait for the merged result before they go on.
        request.wait = true;
        request.paths.append({ absolute(output), JobTicket::Role::output });
        // The order of the positional paths decides the roles: the first is local, the second
        // remote. The first path that fails ends the parse, and the half-filled request is
        // dropped.
        for (const auto& [given, role] : { std::pair { values.value(QStringLiteral("--base")), JobTicket::Role::base },
                 std::pair { positional[0], JobTicket::Role::local },
                 std::pair { positional[1], JobTicket::Role::remote } }) {
            auto path = existing(given);
            if (!path)
                return std::unexpected(path.error());
            request.paths.append({ *path, role });
        }
    } else if (mode == QLatin1String("--review")) {
        if (positional.size() > 1)
            return failure(QStringLiteral("--review takes one repository folder"));
        // Without a path the review is of the working directory, because "." is cleaned away when
        // the path is made absolute.
        auto path = existing(positional.isEmpty() ? QStringLiteral(".") : positional[0]);
        if (!path)
            return std::unexpected(path.error());
        // `existing` accepts files as well, so a folder has to be asked for separately.
        if (!QFileInfo(*path).isDir())
            return failure(QStringLiteral("%1 is not a folder").arg(positional.value(0)));
        request.mode = JobTicket::Mode::review;
        request.paths.append({ *path, JobTicket::Role::left });
        // Without "--scope" the request's scope stays unset; no default is filled in here.
        if (values.contains(QStringLiteral("--scope"))) {
            auto scope = parseScope(values.value(QStringLiteral("--scope")));
            if (!scope)
                return std::unexpected(scope.error());
            request.reviewScope = *scope;
        }
        // Any one of these options makes the review a pull request review, which then needs the
        // repository, number and head together. "--pr-gh" alone is therefore an error, not an
        // ignored setting.
        const bool anyPullRequestField = values.contains(QStringLiteral("--pr-repo"))
            || values.contains(QStringLiteral("--pr-number")) || values.contains(QStringLiteral("--pr-head"))
            || values.contains(QStringLiteral("--pr-gh"));
        if (anyPullRequestField) {
            const QString repo = values.value(QStringLiteral("--pr-repo"));
            const QString numberText = values.value(QStringLiteral("--pr-number"));
            const QString head = values.value(QStringLiteral("--pr-head"));
            if (repo.isEmpty() || numberText.isEmpty() || head.isEmpty())
                return failure(QStringLiteral("a pull request needs --pr-repo, --pr-number and --pr-head"));
            bool isNumber = false;
            // The conversion reports failure for text that is not a whole number and for one too
            // large for 64 bits. Zero and negative numbers convert well, so the second test is
            // what refuses them.
            const qint64 number = numberText.toLongLong(&isNumber);
            if (!isNumber || number <= 0)
                return failure(QStringLiteral("--pr-number %1 is not a pull request number").arg(numberText));
            PullRequestContext context { repo, number, head, std::nullopt };
            if (values.contains(QStringLiteral("--pr-gh"))) {
                const QString gh = values.value(QStringLiteral("--pr-gh"));
                if (const auto problem = PullRequestContext::ghPathProblem(gh))
                    return failure(QStringLiteral("--pr-gh: %1").arg(*problem));
                context.ghPath = gh;
            }
            request.pullRequest = context;
        }
    } else if (mode == QLatin1String("--pairs")) {
        if (!positional.isEmpty())
            return failure(QStringLiteral("--pairs takes no other paths"));
        // The manifest itself is the job's only path and takes the left role; the pairs listed in
        // it are not read here.
        auto path = existing(values.value(QStringLiteral("--pairs")));
        if (!path)
            return std::unexpected(path.error());
        request.mode = JobTicket::Mode::pairs;
        request.paths.append({ *path, JobTicket::Role::left });
    } else if (mode == QLatin1String("--patch")) {
        if (!positional.isEmpty())
            return failure(QStringLiteral("--patch takes no other paths"));
        const QString source = values.value(QStringLiteral("--patch"));
        // "-" is kept as it is and not made absolute, because ticket() tells standard input from a
        // file by this exact text. In this mode request.paths stays empty.
        if (source == QLatin1String("-")) {
            request.patchSource = source;
        } else {
            auto path = existing(source);
            if (!path)
                return std::unexpected(path.error());
            request.patchSource = *path;
        }
        request.mode = JobTicket::Mode::patch;
    } else {
        if (positional.size() != 2)
            return failure(QStringLiteral("give two files or two folders to compare"));
        // git's difftool (and jj) name the side a file does not have, that of an added or a deleted
        // file, "/dev/null". A device is no file to compare: that side is the empty stand-in the
        // application shows where a side has no file.
        auto side = [&](const QString& given) -> std::expected<QString, Error> {
            // Compared in cleaned form, so "/dev//null" is recognised as well. Any other path must
            // exist like the other inputs.
            if (absolute(given) != QLatin1String("/dev/null"))
                return existing(given);
            const QString empty = PairsReviewScanner::emptyPlaceholderPath();
            if (empty.isEmpty())
                return failure(QStringLiteral("%1: no empty file could be made to stand for it").arg(given));
            return empty;
        };
        auto left = side(positional[0]);
        if (!left)
            return std::unexpected(left.error());
        auto right = side(positional[1]);
        if (!right)
            return std::unexpected(right.error());
        // Two folders are compared as folders; anything else (even a folder against a file) as two files.
        request.mode
            = QFileInfo(*left).isDir() && QFileInfo(*right).isDir() ? JobTicket::Mode::folder : JobTicket::Mode::diff;
        request.paths.append({ *left, JobTicket::Role::left });
        request.paths.append({ *right, JobTicket::Role::right });
    }

    // A ticket keys its roles by path, so one path cannot play two roles.
    QSet<QString> seen;
    // The entries are already absolute and cleaned, so "a.txt" and "./a.txt" count as the same
    // path and are refused. Links are not resolved: a link and its target are two different paths
    // here.
    for (const auto& entry : std::as_const(request.paths)) {
        if (seen.contains(entry.first))
            return failure(QStringLiteral("%1 is given for two roles; a path can have only one").arg(entry.first));
        seen.insert(entry.first);
    }

    return LauncherCommand { LauncherCommand::Action::run, request };
}

// Builds the ticket from the request alone, plus the id, time and patch copy handed in; it checks
// nothing again and touches no files.
JobTicket LaunchRequest::ticket(
    const QUuid& id, const QDateTime& createdAt, const std::optional<QString>& patchCopy) const
{
    JobTicket ticket;
    ticket.id = id;
    ticket.mode = mode;
    for (const auto& [path, role] : paths)
        ticket.roles.insert(path, role);
    // A patch request from the parser carries no paths, so without a copy its ticket has no roles.
    // In other modes a copy is ignored.
    if (mode == JobTicket::Mode::patch && patchCopy)
        ticket.roles.insert(*patchCopy, JobTicket::Role::left);
    ticket.wait = wait;
    // Whole seconds in UTC: the ticket's date form has no fractions.
    const QDateTime utc = createdAt.toUTC();
    // The fraction is dropped, not rounded: 10:15:30.750 becomes 10:15:30.
    ticket.createdAt = QDateTime::fromSecsSinceEpoch(utc.toSecsSinceEpoch(), Qt::UTC);
    ticket.labelLeft = labelLeft;
    ticket.labelRight = labelRight;
    // A title from the command line is kept, even an empty one; the file name below only fills in
    // when none was given. A patch from standard input has no name to offer and stays untitled.
    ticket.labelTitle = labelTitle;
    // A patch read from a file is titled by the file's name, not by the copy the application reads.
    if (!ticket.labelTitle && mode == JobTicket::Mode::patch && patchSource && *patchSource != QLatin1String("-"))
        ticket.labelTitle = QFileInfo(*patchSource).fileName();
    ticket.reviewScope = reviewScope;
    // Written only when asked for, so that otherwise the ticket keeps its own default; the same
    // goes for watch below.
    if (background)
        ticket.background = true;
    ticket.pullRequest = pullRequest;
    if (watch)
        ticket.watch = true;
    return ticket;
}

// Nothing ties this text to the parser. A new option needs an entry in one of the two option
// lists, code that reads it, a mode check if it belongs to certain modes, and a line here.
QString launcherUsage()
{
    return QStringLiteral("usage: tavlon [--wait] [options] LEFT RIGHT\n"
                          "       tavlon --merge --output MERGED --base BASE [options] -- LOCAL REMOTE\n"
                          "       tavlon --review [--scope SCOPE] [pull request] [options] [REPOSITORY]\n"
                          "       tavlon --pairs MANIFEST [options]\n"
                          "       tavlon --patch FILE|- [options]\n"
                          "\n"
                          "Opens a comparison in Tavlon, starting it when it is not running. Two folders\n"
                          "are compared as folders; anything else as two files.\n"
                          "\n"
                          "  --wait                wait until the comparison is closed\n"
                          "  --merge               resolve a three-way merge of LOCAL and REMOTE with\n"
                          "                        their common BASE into MERGED; always waits\n"
                          "  --output MERGED       the file the merge result is saved to\n"
                          "  --base BASE           the common ancestor of LOCAL and REMOTE\n"
                          "  --review              review the changes of a git repository (default: the\n"
                          "                        current folder)\n"
                          "  --scope SCOPE         the changes to review: working-tree (default), staged,\n"
                          "                        BASE..HEAD, or a ref to compare the working tree with\n"
                          "  --pr-repo OWNER/NAME  the pull request the review belongs to, with\n"
                          "  --pr-number N         its number,\n"
                          "  --pr-head SHA         its head commit,\n"
                          "  --pr-gh PATH          and optionally the gh executable to use\n"
                          "  --pairs MANIFEST      review the file pairs listed in a review manifest\n"
                          "  --patch FILE|-        review a unified-diff patch read from FILE or from\n"
                          "                        standard input\n"
                          "  --left-label TEXT     caption of the left side\n"
                          "  --right-label TEXT    caption of the right side\n"
                          "  --title TEXT          title of the comparison or the review\n"
                          "  --background          open without bringing Tavlon to the front\n"
                          "  --watch               keep a review up to date as files change\n"
                          "                        (--review and --pairs)\n"
                          "  --help                show this help\n"
                          "  --version             show the version\n"
                          "\n"
                          "Exit status: 0 when the job ended normally (a merge was saved), 1 when a\n"
                          "merge was aborted, 2 when Tavlon could not be reached or quit without an\n"
                          "answer, 64 for a wrong command line.\n");
}

} // namespace tavlon
