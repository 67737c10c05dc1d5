#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <optional>

#include "Git/GitDiffScope.h"
#include "Git/RepositoryChange.h"
#include "Support/BackgroundTask.h"
#include "Support/ProcessRunner.h"

namespace tavlon {

// Keeps a review live: asks git about one repository at a fixed interval and, once the repository's
// state has changed and then held still for one interval, reports the difference once.
//
// The watched state is the status ("status --porcelain -z --untracked-files=all": every untracked
// file on its own, as the review lists them), the commit HEAD names, for a review
// against a ref the commit that ref names, a merge, rebase or cherry-pick in progress, and the size
// and modification time of every file the status lists.
//
// Polls: the first reading is taken one interval after `start()` and only sets the baseline. A
// reading that differs from the baseline is held as pending; when the next reading equals it, the
// change is derived, the reading becomes the baseline and `onChange` is called. A reading equal to
// the baseline drops the pending one, so a change that is undone before it was confirmed is never
// reported. Polls never overlap: the next sleep starts after a reading has been applied.
//
// Lives on the main thread, and so does `onChange`; readings run on the thread pool. Failures never
// reach the owner: a folder that is not a work tree, or a missing git, reads as the empty reading.
// An owner that wants to drop the watcher from inside `onChange` uses deleteLater().
class GitRepositoryWatcher : public QObject {
public:
    // One snapshot of the repository. Readings compare by fingerprint alone.
    struct Reading {
        QString fingerprint; // everything that decides whether the state changed
        QString porcelain; // the output of "status --porcelain -z --untracked-files=all", as read
        QString head; // the commit HEAD names, trimmed; empty when there is none
        std::optional<RepositoryChange::Operation> operation;

        bool operator==(const Reading& other) const { return fingerprint == other.fingerprint; }
    };

    using ChangeHandler = std::function<void(const RepositoryChange&)>;
    // Takes one reading; called on a pool thread with copies of the repository and the scope.
    using Reader = std::function<Reading(const QString& repository, const GitDiffScope& scope)>;

    static constexpr std::chrono::milliseconds defaultInterval { 750 };

    // Stores the values; takes no reading and does not run until `start()`. An empty `reader` means
    // the real one, `read`, with the system process runner.
    GitRepositoryWatcher(QString repository, GitDiffScope scope, ChangeHandler onChange,
        std::chrono::milliseconds interval = defaultInterval, Reader reader = {}, QObject* parent = nullptr);
    ~GitRepositoryWatcher() override;

    GitRepositoryWatcher(const GitRepositoryWatcher&) = delete;
    GitRepositoryWatcher& operator=(const GitRepositoryWatcher&) = delete;

    // Logs "Watching <folder name>" and starts polling; does nothing while running.
    void start();
    // Logs "Stopped watching <folder name>", stops polling and forgets the pending reading; the
    // baseline stays, so changes made while stopped are reported after a restart. Does nothing (and
    // logs nothing) when not running. A reading already under way is still applied, but since the
    // pending reading is gone it cannot confirm anything.
    void stop();
    // A different scope forgets the baseline and the pending reading, and makes a reading under way
    // count for nothing; the next reading is the new baseline. An equal scope changes nothing.
    void setScope(const GitDiffScope& scope);

    const QString& repository() const { return repository_; }
    const GitDiffScope& scope() const { return scope_; }
    std::chrono::milliseconds interval() const { return interval_; }
    bool isRunning() const { return running_; }
    bool isPolling() const { return polling_; }
    // The baseline: the last accepted reading.
    const std::optional<Reading>& settled() const { return settled_; }
    // A reading that differs from the baseline and was seen once.
    const std::optional<Reading>& pending() const { return pending_; }

    // Takes one reading with git: the two checks ("--version", "rev-parse --is-inside-work-tree"),
    // then the status, HEAD, the ref of a `vsRef` scope and the git folder. When a check fails the
    // result is the empty reading. Blocking: call it off the main thread.
    static Reading read(
        const QString& repository, const GitDiffScope& scope, ProcessRunner& runner = SystemProcessRunner::shared());

    // The fingerprint: porcelain, head, the ref's commit (only when given), the operation's raw value
    // or "-", then one part per listed path in code-point order — "path U+0002 size U+0002
    // seconds.nanoseconds" of the item below `repository` (symbolic links followed), or
    // "path U+0002 -" when it cannot be examined — all joined with U+0001.
    static QString fingerprint(const QString& repository, const QString& porcelain, const QString& head,
        const std::optional<QString>& refCommit, std::optional<RepositoryChange::Operation> operation);

    // The paths that "status --porcelain -z" output lists, the former path of a rename or copy
    // included, in output order.
    static QStringList listedPaths(const QString& porcelain);

private:
    void poll();
    void apply(const Reading& reading, const GitDiffScope& scopeAtStart);
    void confirm(const Reading& reading);
    QString folderName() const;

    QString repository_;
    GitDiffScope scope_;
    std::chrono::milliseconds interval_;
    ChangeHandler onChange_;
    Reader reader_;
    std::optional<Reading> settled_;
    std::optional<Reading> pending_;
    QTimer sleep_;
    BackgroundTaskSlot reading_ { this };
    bool running_ = false;
    bool polling_ = false;
};

} // namespace tavlon
