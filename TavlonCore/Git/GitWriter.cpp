#include "Git/GitWriter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>

#include <sys/stat.h>

#include "Git/GitBlobReader.h"
#include "Git/GitPathBytes.h"
#include "Support/Log.h"
#include "Support/Trash.h"

namespace tavlon {

namespace {

const char* const logName = "GitWriter";

// Whether a folder on the way from the work tree to `path` is a symbolic link: what lies beyond it may be
// anywhere, outside the repository too, so writing through it is refused, as git refuses "beyond a
// symbolic link". The last component itself may be a link: the link is then what is changed.
bool passesASymbolicLink(const QString& repository, const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QByteArray along = QFile::encodeName(repository);
    for (qsizetype index = 0; index + 1 < parts.size(); ++index) {
        if (parts[index] == QLatin1String("."))
            continue;
        along += '/' + GitPathBytes::encode(parts[index]);
        struct stat info { };
        if (::lstat(along.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            return true;
    }
    return false;
}

// How a command is given its paths: after "--", or, when one holds bytes that are not UTF-8 (which no
// argument can carry), on git's standard input, NUL-separated, so that git acts on the real names.
struct PathArguments {
    QStringList arguments;
    std::optional<QByteArray> input;
};

PathArguments pathArguments(const QStringList& paths)
{
    if (std::ranges::none_of(paths, [](const QString& path) { return GitPathBytes::hasRawBytes(path); }))
        return { QStringList { QStringLiteral("--") } + paths, std::nullopt };
    QByteArray input;
    for (const QString& path : paths)
        input += GitPathBytes::encode(path) + '\0';
    return { { QStringLiteral("--pathspec-from-file=-"), QStringLiteral("--pathspec-file-nul") }, input };
}

// The paths a discard changes: the path, and for a tracked rename its old path first.
QStringList discardedPaths(const QString& path, bool isUntracked, const std::optional<QString>& oldPath)
{
    QStringList paths { path };
    if (!isUntracked && oldPath && *oldPath != path)
        paths.prepend(*oldPath);
    return paths;
}

// Puts items a discard moved to the Trash back where they were, the last moved first, when a step
// that was to follow failed; one that cannot go back stays in the Trash, and the log says where.
void putBackAll(const QList<std::pair<QByteArray, TrashedItem>>& kept)
{
    for (auto it = kept.crbegin(); it != kept.crend(); ++it) {
        if (auto back = putBackFromTrash(it->second, it->first); !back)
            qCWarning(TAVLON_LOG(logName)).noquote()
                << QStringLiteral("%1 stays in the Trash as %2: %3")
                       .arg(QFile::decodeName(it->first), QFile::decodeName(it->second.item), back.error());
    }
}

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

GitWriter::GitWriter(QString repository, ProcessRunner& runner, QString envTool)
    : repository_(std::move(repository))
    , runner_(&runner)
    , envTool_(std::move(envTool))
{
}

bool GitWriter::isInsideRepository(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    return !path.split(QLatin1Char('/'), Qt::SkipEmptyParts).contains(QStringLiteral(".."));
}

std::optional<QString> GitWriter::operationInProgress(const GitProcess& git) const
{
    const std::pair<const char*, const char*> heads[]
        = { { "MERGE_HEAD", "merge" }, { "CHERRY_PICK_HEAD", "cherry-pick" }, { "REVERT_HEAD", "revert" } };
    for (const auto& [head, word] : heads) {
        if (git.run({ QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                        QString::fromLatin1(head) })
                .succeeded())
            return QString::fromLatin1(word);
    }
    const GitProcess::Result gitDir = git.run({ QStringLiteral("rev-parse"), QStringLiteral("--git-dir") });
    const QString folder = QString::fromUtf8(gitDir.standardOutput).trimmed();
    if (!gitDir.succeeded() || folder.isEmpty())
        return std::nullopt;
    const QDir dir(folder.startsWith(QLatin1Char('/')) ? folder : repository_ + QLatin1Char('/') + folder);
    if (dir.exists(QStringLiteral("rebase-merge")) || dir.exists(QStringLiteral("rebase-apply")))
        return QStringLiteral("rebase");
    return std::nullopt;
}

std::expected<void, GitWriteError> GitWriter::checks(const QStringList& paths) const
{
    const GitProcess git(repository_, *runner_, envTool_);
    if (auto checked = git.preflight(); !checked)
        return std::unexpected(gitPreflightError<GitWriteError>(checked.error()));
    for (const QString& path : paths) {
        if (!isInsideRepository(path))
            return std::unexpected(GitWriteError::pathOutsideRepository(path));
        if (passesASymbolicLink(repository_, path))
            return std::unexpected(GitWriteError::pathBeyondSymbolicLink(path));
    }
    if (const auto word = operationInProgress(git))
        return std::unexpected(GitWriteError::operationInProgress(*word));
    return {};
}

std::expected<GitProcess::Result, GitWriteError> GitWriter::run(
    const QStringList& arguments, const GitRunOptions& options) const
{
    GitProcess::Result result = GitProcess(repository_, *runner_, envTool_).run(arguments, options);
    if (!result.succeeded())
        return std::unexpected(GitWriteError::gitFailed(GitProcess::commandText(arguments), result.standardError));
    return result;
}

std::expected<void, GitWriteError> GitWriter::stage(const QString& path) const
{
    if (auto checked = checks({ path }); !checked)
        return checked;
    const PathArguments named = pathArguments({ path });
    auto added = run(QStringList { QStringLiteral("add"), QStringLiteral("-A") } + named.arguments,
        { .input = named.input, .allowsOptionalLocks = true });
    if (!added)
        return std::unexpected(added.error());
    return {};
}

std::expected<void, GitWriteError> GitWriter::unstage(const QString& path, const std::optional<QString>& oldPath) const
{
    // A staged rename is a deletion of the old path and an addition of the new one: unstaging only
    // the new path would leave the deletion staged.
    QStringList paths { path };
    if (oldPath && *oldPath != path)
        paths.prepend(*oldPath);
    if (auto checked = checks(paths); !checked)
        return checked;
    const PathArguments named = pathArguments(paths);
    auto restored = run(QStringList { QStringLiteral("restore"), QStringLiteral("--staged") } + named.arguments,
        { .input = named.input, .allowsOptionalLocks = true });
    if (!restored)
        return std::unexpected(restored.error());
    return {};
}

bool GitWriter::isInHead(const QString& path) const
{
    if (GitPathBytes::hasRawBytes(path)) {
        // Named on standard input: a file is a blob there, a folder a tree; an unborn HEAD has neither.
        GitBlobReader reader(GitProcess(repository_, *runner_, envTool_));
        reader.request("HEAD:" + GitPathBytes::encode(path));
        const auto read = reader.read([](QByteArrayView) { return true; });
        return read || read.error().kind == GitBlobReadError::Kind::notABlob;
    }
    // An unborn HEAD (no commit yet) holds nothing; ls-tree then fails.
    const GitProcess::Result listed = GitProcess(repository_, *runner_, envTool_)
                                          .run({ QStringLiteral("ls-tree"), QStringLiteral("-z"), QStringLiteral("--name-only"),
                                              QStringLiteral("HEAD"), QStringLiteral("--"), path });
    return listed.succeeded() && !listed.standardOutput.isEmpty();
}

std::expected<TrashedItem, GitWriteError> GitWriter::trashItem(const QString& path) const
{
    // "." or "a/.." would name the work tree itself: never move the repository to the Trash.
    const QString relative = QDir::cleanPath(path);
    if (relative == QLatin1String(".") || relative.isEmpty())
        return std::unexpected(GitWriteError::pathOutsideRepository(path));
    // By the name's own bytes: one that is not UTF-8 ("caf\351.txt") must not turn into the name
    // of another file ("caf\uFFFD.txt") on its way to the file system.
    auto trashed = moveBytesToTrash(GitPathBytes::nativePath(QDir(repository_).absolutePath(), relative));
    if (!trashed)
        return std::unexpected(
            GitWriteError::trashFailed(QStringLiteral("Couldn't move %1 to the Trash: %2")
                                           .arg(GitPathBytes::shown(path), trashed.error())));
    return *trashed;
}

std::expected<void, GitWriteError> GitWriter::trash(const QString& path, const char* kind) const
{
    if (auto trashed = trashItem(path); !trashed)
        return std::unexpected(trashed.error());
    qCInfo(TAVLON_LOG(logName)).noquote()
        << QStringLiteral("Moved %1 %2 to the Trash").arg(QLatin1String(kind), GitPathBytes::shown(path));
    return {};
}

bool GitWriter::isSubmoduleInHead(const QString& path) const
{
    if (GitPathBytes::hasRawBytes(path)) {
        // No argument carries the name: a folder holding a repository is taken for a submodule's.
        struct stat info { };
        return ::lstat((GitPathBytes::nativePath(repository_, path) + "/.git").constData(), &info) == 0;
    }
    const GitProcess::Result listed = GitProcess(repository_, *runner_, envTool_)
                                          .run({ QStringLiteral("ls-tree"), QStringLiteral("-z"), QStringLiteral("HEAD"),
                                              QStringLiteral("--"), path });
    return listed.succeeded() && listed.standardOutput.startsWith("160000 ");
}

QStringList GitWriter::inTheWayOfRestoring(const QString& path) const
{
    // Restoring a path makes its folders and writes its file, and git removes whatever stands in the
    // way outright: a file where one of its folders belongs, and a folder (with everything in it)
    // where the file belongs. All of it is the user's and goes to the Trash instead. A submodule's
    // folder is left alone, as restoring leaves it. Links on the way were refused by the checks.
    QStringList items;
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString along;
    for (qsizetype index = 0; index < parts.size(); ++index) {
        along += (along.isEmpty() ? QString() : QStringLiteral("/")) + parts[index];
        struct stat info { };
        if (::lstat(GitPathBytes::nativePath(repository_, along).constData(), &info) != 0)
            break; // nothing there, nor below it
        const bool last = index + 1 == parts.size();
        if (!last) {
            if (S_ISDIR(info.st_mode))
                continue;
            items.append(along); // a file where a folder of the path belongs
            break;
        }
        if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) || (S_ISDIR(info.st_mode) && !isSubmoduleInHead(along)))
            items.append(along);
    }
    return items;
}

GitWriter::WorkTreeSnapshot GitWriter::workTreeSnapshot(
    const QString& path, bool isUntracked, const std::optional<QString>& oldPath) const
{
    WorkTreeSnapshot snapshot;
    for (const QString& each : discardedPaths(path, isUntracked, oldPath)) {
        WorkTreeSnapshot::Item item;
        struct stat info { };
        if (isInsideRepository(each) && ::lstat(GitPathBytes::nativePath(repository_, each).constData(), &info) == 0)
            item = { true, quint32(info.st_mode), qint64(info.st_size), quint64(info.st_ino), nanoseconds(info.st_mtim),
                nanoseconds(info.st_ctim) };
        snapshot.items.append(item);
    }
    return snapshot;
}

std::expected<void, GitWriteError> GitWriter::discard(const QString& path, bool isUntracked,
    const std::optional<QString>& oldPath, const std::optional<WorkTreeSnapshot>& asked) const
{
    const QStringList paths = discardedPaths(path, isUntracked, oldPath);
    if (auto checked = checks(paths); !checked)
        return checked;
    // The user agreed to discard what was there when asked, and nothing else.
    if (asked && workTreeSnapshot(path, isUntracked, oldPath) != *asked)
        return std::unexpected(GitWriteError::changedSinceAsked(path));

    if (isUntracked)
        return trash(path, "untracked");

    if (paths.size() == 1 && !isInHead(path)) {
        // Added to the index and never committed: HEAD has nothing to restore it from, so it goes to
        // the Trash as an untracked file does and leaves the index. Either both happen or neither:
        // should the Trash refuse it, the index keeps it as the review's list shows it, and should
        // git refuse, the file comes back from the Trash.
        QList<std::pair<QByteArray, TrashedItem>> kept;
        const QByteArray native = GitPathBytes::nativePath(QDir(repository_).absolutePath(), QDir::cleanPath(path));
        struct stat info { };
        if (::lstat(native.constData(), &info) == 0) {
            auto trashed = trashItem(path);
            if (!trashed)
                return std::unexpected(trashed.error());
            kept.append({ native, *trashed });
        }
        const PathArguments named = pathArguments({ path });
        auto removed = run(QStringList { QStringLiteral("rm"), QStringLiteral("--cached"), QStringLiteral("--force"),
                               QStringLiteral("--quiet") } + named.arguments,
            { .input = named.input, .allowsOptionalLocks = true });
        if (!removed) {
            putBackAll(kept);
            return std::unexpected(removed.error());
        }
        if (!kept.isEmpty())
            qCInfo(TAVLON_LOG(logName)).noquote()
                << QStringLiteral("Moved added %1 to the Trash").arg(GitPathBytes::shown(path));
        return {};
    }

    // Restoring writes HEAD's text where the work tree's is: what is there goes to the Trash first,
    // whole and as it is (a file, or a link as a link), so that the discard can be undone from the
    // desktop. A submodule's folder is left alone, as restoring leaves it.
    QList<std::pair<QByteArray, TrashedItem>> kept;
    const auto putBack = [&kept] { putBackAll(kept); };
    for (const QString& each : paths) {
        for (const QString& item : inTheWayOfRestoring(each)) {
            auto trashed = trashItem(item);
            if (!trashed) {
                putBack();
                return std::unexpected(trashed.error());
            }
            kept.append({ GitPathBytes::nativePath(QDir(repository_).absolutePath(), item), *trashed });
        }
    }

    // Restoring a rename's new path alone would leave the old path deleted; both come back from HEAD.
    const PathArguments named = pathArguments(paths);
    QStringList arguments { QStringLiteral("restore"), QStringLiteral("--source=HEAD"), QStringLiteral("--staged"),
        QStringLiteral("--worktree") };
    arguments += named.arguments;
    auto restored = run(arguments, { .input = named.input, .allowsOptionalLocks = true });
    if (!restored) {
        // Nothing was discarded: the work tree gets its own files back.
        putBack();
        return std::unexpected(restored.error());
    }
    qCInfo(TAVLON_LOG(logName)).noquote()
        << QStringLiteral("Discarded tracked changes to %1; what the work tree held is in the Trash")
               .arg(GitPathBytes::shown(path));
    return {};
}

std::expected<QList<GitHunk>, GitWriteError> GitWriter::hunks(const QString& path, bool staged) const
{
    if (auto checked = checks({ path }); !checked)
        return std::unexpected(checked.error());
    return readHunks(path, staged);
}

std::expected<QList<GitHunk>, GitWriteError> GitWriter::readHunks(const QString& path, bool staged) const
{
    // "diff" takes paths only as arguments, which cannot carry a name that is not UTF-8: such a file
    // offers no hunks (it is staged whole), rather than hunks of whatever file a changed name matches.
    if (GitPathBytes::hasRawBytes(path))
        return QList<GitHunk>();
    // The patch is handed back to "git apply", so it must be git's own text diff: no external diff
    // tool, no text conversion, and the standard "a/" and "b/" prefixes whatever the configuration.
    QStringList arguments { QStringLiteral("diff"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
        QStringLiteral("--no-textconv"), QStringLiteral("--src-prefix=a/"), QStringLiteral("--dst-prefix=b/"),
        QStringLiteral("-U3") };
    if (staged)
        arguments << QStringLiteral("--cached");
    arguments << QStringLiteral("--") << path;
    auto diff = run(arguments);
    if (!diff)
        return std::unexpected(diff.error());
    return GitPatch::parse(diff->standardOutput);
}

std::expected<void, GitWriteError> GitWriter::stageHunk(const GitHunk& hunk, const QString& path) const
{
    return applyHunk(hunk, path, false);
}

std::expected<void, GitWriteError> GitWriter::unstageHunk(const GitHunk& hunk, const QString& path) const
{
    return applyHunk(hunk, path, true);
}

std::expected<void, GitWriteError> GitWriter::applyHunk(const GitHunk& hunk, const QString& path, bool reverse) const
{
    if (auto checked = checks({ path }); !checked)
        return checked;
    // The hunk as the file has it now: the same lines at the same place on the side that no hunk write
    // changes (the work tree when staging, HEAD when unstaging). A hunk read before another write has
    // stale numbers on the index's side, and git, finding its context elsewhere, would write it there.
    auto current = readHunks(path, reverse);
    if (!current)
        return std::unexpected(current.error());
    const auto same = std::ranges::find_if(*current, [&](const GitHunk& each) {
        return (reverse ? each.oldRange == hunk.oldRange : each.newRange == hunk.newRange)
            && GitPatch::body(each.patchText) == GitPatch::body(hunk.patchText);
    });
    if (same == current->end())
        return std::unexpected(GitWriteError::hunkChanged(path));
    // The hunk's own bytes go to the index: a user's "apply.whitespace=fix" would take trailing blanks
    // away from the lines it stages, and "error" would refuse them, so whitespace is left alone.
    QStringList arguments { QStringLiteral("apply"), QStringLiteral("--cached"),
        QStringLiteral("--whitespace=nowarn") };
    if (reverse)
        arguments << QStringLiteral("--reverse");
    arguments << QStringLiteral("-");
    auto applied = run(arguments, { .input = GitPatch::alone(*same, reverse), .allowsOptionalLocks = true });
    if (!applied)
        return std::unexpected(applied.error());
    return {};
}

std::optional<QString> GitWriter::stagingBlocker() const
{
    const GitProcess git(repository_, *runner_, envTool_);
    if (auto checked = git.preflight(); !checked)
        return gitPreflightError<GitWriteError>(checked.error()).message();
    if (const auto word = operationInProgress(git))
        return GitWriteError::operationInProgress(*word).message();
    return std::nullopt;
}

} // namespace tavlon
