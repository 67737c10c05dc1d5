#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>
#include <optional>

#include "Git/GitErrors.h"
#include "Git/GitHunk.h"
#include "Git/GitProcess.h"
#include "Support/Trash.h"

namespace tavlon {

// Changes a repository's index and working tree for a review: stages, unstages or discards one file,
// lists one file's hunks and stages or unstages one hunk.
//
// Every operation first checks that git runs, that the folder is a work tree, that the path stays
// inside the repository, and that no merge, cherry-pick, revert or rebase is in progress; the first
// failed check returns its error and nothing after it runs. Paths are repository-relative with "/"
// separators, as git prints them. Patches travel as bytes from git's output back to git's input, so a
// file in any encoding stages exactly its own bytes.
//
// Blocking: each call waits for git; call from background work. Holds no state besides the folder.
class GitWriter {
public:
    using WriteError = GitWriteError;

    // What the work tree holds at the paths a discard changes, as the file system describes each
    // item (its type and mode, size, inode, and modification and change times in nanoseconds, or
    // that nothing is there); contents are not read, and a link is described, not followed.
    // Taken when the user is asked about a discard and compared right before the discard writes:
    // another program writing, replacing, removing or making one of the items makes them differ.
    struct WorkTreeSnapshot {
        struct Item {
            bool exists = false;
            quint32 mode = 0;
            qint64 size = 0;
            quint64 inode = 0;
            qint64 modified = 0;
            qint64 changed = 0;
            bool operator==(const Item&) const = default;
        };
        QList<Item> items;
        bool operator==(const WorkTreeSnapshot&) const = default;
    };

    explicit GitWriter(QString repository, ProcessRunner& runner = SystemProcessRunner::shared(),
        QString envTool = QString::fromLatin1(GitProcess::defaultEnvTool));

    const QString& repository() const { return repository_; }

    // "add -A -- <path>".
    std::expected<void, WriteError> stage(const QString& path) const;
    // "restore --staged -- <path>"; for a rename, pass the old path too so that its staged
    // deletion is taken back as well.
    std::expected<void, WriteError> unstage(const QString& path, const std::optional<QString>& oldPath = std::nullopt) const;
    // An untracked file or folder goes to the user's Trash (never deleted outright: without a Trash
    // the discard fails), and so does a file added to the index that HEAD does not have (it then
    // leaves the index; should either step fail, neither is done). A tracked file is restored in
    // the index and the working tree from HEAD; for a rename, pass the old path too so that it is
    // restored as well. What the work tree holds at those paths (a file, a link, or a folder that
    // is not a submodule's) and a file where one of their folders belongs go to the Trash first, so
    // that the discard can be undone from there; should the restore fail, they are put back.
    // With `asked`, the snapshot taken when the user was asked, nothing is changed when the work
    // tree no longer matches it (changedSinceAsked).
    std::expected<void, WriteError> discard(const QString& path, bool isUntracked,
        const std::optional<QString>& oldPath = std::nullopt,
        const std::optional<WorkTreeSnapshot>& asked = std::nullopt) const;
    // The work tree at the paths discard() would change with the same arguments. No git runs.
    WorkTreeSnapshot workTreeSnapshot(
        const QString& path, bool isUntracked, const std::optional<QString>& oldPath = std::nullopt) const;
    // The file's unstaged hunks, or its staged ones.
    std::expected<QList<GitHunk>, WriteError> hunks(const QString& path, bool staged) const;
    // Applies one hunk of `path` to the index only ("apply --cached"), or takes it out again: exactly
    // its lines, at its place in the index, even where hunks above it are not staged. A hunk that is
    // no longer among the file's hunks (unstaged ones when staging, staged ones when unstaging) changes
    // nothing (hunkChanged).
    std::expected<void, WriteError> stageHunk(const GitHunk& hunk, const QString& path) const;
    std::expected<void, WriteError> unstageHunk(const GitHunk& hunk, const QString& path) const;
    std::expected<void, WriteError> applyHunk(const GitHunk& hunk, const QString& path, bool reverse) const;

    // Why staging is impossible right now (no git, no repository, an operation in progress), or
    // nothing. Changes nothing.
    std::optional<QString> stagingBlocker() const;

    // False for "", an absolute path and any path with a ".." component.
    static bool isInsideRepository(const QString& path);

private:
    std::expected<void, WriteError> checks(const QStringList& paths) const;
    std::expected<QList<GitHunk>, WriteError> readHunks(const QString& path, bool staged) const;
    bool isInHead(const QString& path) const;
    bool isSubmoduleInHead(const QString& path) const;
    // What the work tree holds that restoring `path` would remove: its file, link or folder, or a
    // file where one of its folders belongs.
    QStringList inTheWayOfRestoring(const QString& path) const;
    std::expected<void, WriteError> trash(const QString& path, const char* kind) const;
    std::expected<TrashedItem, WriteError> trashItem(const QString& path) const;
    std::optional<QString> operationInProgress(const GitProcess& git) const;
    std::expected<GitProcess::Result, WriteError> run(
        const QStringList& arguments, const GitRunOptions& options = {}) const;

    QString repository_;
    ProcessRunner* runner_;
    QString envTool_;
};

} // namespace tavlon
