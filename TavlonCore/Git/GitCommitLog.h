#pragma once

#include <QtCore/QList>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>
#include <optional>

#include "Git/GitCommit.h"
#include "Git/GitErrors.h"
#include "Git/GitNameStatus.h"
#include "Support/ProcessRunner.h"

namespace tavlon {

// Why a file's contents at a revision could not be written out: git refused, or the destination
// (its folder or the file) could not be written.
struct GitFileContentsError {
    enum class Kind { git, fileSystem };

    Kind kind = Kind::git;
    GitLogError gitError; // git
    QString path; // fileSystem: the folder or file that could not be made
    QString reason; // fileSystem: the system's message

    static GitFileContentsError git(GitLogError error) { return { Kind::git, std::move(error), {}, {} }; }
    static GitFileContentsError fileSystem(QString path, QString reason)
    {
        return { Kind::fileSystem, {}, std::move(path), std::move(reason) };
    }

    bool operator==(const GitFileContentsError&) const = default;
};

// Commits of a repository: pages of the log of a range or of one file's history, a single commit,
// the files a commit changed, and a file's bytes at a revision. Every operation first runs the two
// checks of `GitProcess::preflight`, then its command in the repository's top folder. Synchronous:
// each blocks for three git processes, so callers run it in background work.
class GitCommitLog {
public:
    using LogError = GitLogError;

    // Commits per page of the file-history rail and the review's commit list.
    static constexpr int pageSize = 100;

    // `repository`: the top folder of the work tree.
    explicit GitCommitLog(QString repository, ProcessRunner& runner = SystemProcessRunner::shared());

    const QString& repository() const { return repository_; }

    // The commits "git log" lists for the extra arguments, newest first. `maxCount` and `skip` are
    // passed only when at least 1.
    std::expected<QList<GitCommit>, LogError> log(
        const QStringList& extraArguments, int maxCount = 0, int skip = 0) const;

    // The commits reachable from `head` and not from `base`.
    std::expected<QList<GitCommit>, LogError> commits(
        const QString& base, const QString& head, int maxCount = 0, int skip = 0) const;

    // The full hash of the commit a revision names now (a branch, a tag, an abbreviated hash...), or
    // none when it names no commit (or git cannot tell).
    std::optional<QString> resolveCommit(const QString& revision) const;

    // How many commits `commits(base, head)` lists in all, and the author date of the last (oldest)
    // of them; read in one pass without the messages, so a long range costs little.
    struct RangeSummary {
        qsizetype count = 0;
        QDateTime oldestAuthorDate;
        bool operator==(const RangeSummary&) const = default;
    };
    std::expected<RangeSummary, LogError> rangeSummary(const QString& base, const QString& head) const;

    // The commits that changed the file, following renames. `path` is relative to the repository.
    // `skip` counts commits of the file's history (git's own "--skip" would count every commit of
    // the walk), so the pages of a history join up.
    // `from`: the commit the history walks back from (HEAD when none), so that later pages can
    // continue the history an earlier page began.
    std::expected<QList<GitCommit>, LogError> fileHistory(
        const QString& path, int maxCount = 0, int skip = 0, const std::optional<QString>& from = std::nullopt) const;

    // The commit a revision names; nothing when git lists none. An unknown revision is git's refusal.
    std::expected<std::optional<GitCommit>, LogError> commit(const QString& revision) const;

    // The files the commit changed, renames detected; paths keep bytes that are not UTF-8
    // (`GitPathBytes`).
    std::expected<QList<GitNameStatusRecord>, LogError> changedFiles(const QString& hash) const;

    // Writes git's bytes of `path` at the commit to `destination` (creating its folder, replacing a
    // file there) and returns `destination`.
    std::expected<QString, GitFileContentsError> fileContents(
        const QString& hash, const QString& path, const QString& destination) const;

    // The arguments of the log command: "log", "--no-color", "--abbrev=8", the format,
    // "--encoding=UTF-8", "--no-show-signature", the optional "--max-count=" and "--skip=", then the
    // extra arguments unchanged.
    static QStringList logArguments(const QStringList& extraArguments, int maxCount, int skip);

    // "%H %h %aN %aE %at %P %s %b", each ended by a NUL ("%x00"), so that no character of a name or
    // message can end a field; the author is named through the repository's mailmap, as git names them.
    static const QString& formatText();

    // Commits from log output in that format: eight NUL-ended fields per commit, the line break git
    // puts after a commit leading the next one's hash. A record with an empty hash, or cut off
    // before its eighth field is ended, is skipped.
    static QList<GitCommit> parseLog(const QString& output);

private:
    // `log` with bytes for git's standard input (absent: none).
    std::expected<QList<GitCommit>, LogError> log(const QStringList& extraArguments, int maxCount, int skip,
        const std::optional<QByteArray>& input) const;

    QString repository_;
    ProcessRunner* runner_;
};

} // namespace tavlon
