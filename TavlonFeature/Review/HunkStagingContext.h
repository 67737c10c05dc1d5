#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>

#include "Comparison/HunkStagingSource.h"
#include "Git/GitHunk.h"
#include "Git/StagingState.h"
#include "Support/ProcessRunner.h"

namespace tavlon {

// Hunk staging of the file a working-tree review shows: the file's unstaged and staged hunks as
// git reports them, the hunk that belongs to the change on screen, and the writes of one hunk into
// the index and back out. The review makes one for the selected change and replaces it when the
// selection or the file's staging state changes. Main thread; hunks are read on the thread pool,
// a hunk is written synchronously.
class HunkStagingContext : public HunkStagingSource {
    Q_OBJECT

public:
    HunkStagingContext(QString repository, QString path, std::optional<StagingState> staging,
        std::function<void()> onWrite, std::function<void(const QString& message)> onError,
        ProcessRunner& runner = SystemProcessRunner::shared(), QObject* parent = nullptr);

    // A change of type (a file replaced by a symbolic link, or the reverse) is staged as a whole
    // file only: its two halves are no hunks git applies one by one.
    static QString typeChangeRefusal();
    void setTypeChange(bool typeChange) { typeChange_ = typeChange; }
    bool isTypeChange() const { return typeChange_; }
    std::optional<QString> hunkStagingRefusal() const override;

    const QString& repository() const { return repository_; }
    const QString& path() const { return path_; }
    std::optional<StagingState> staging() const override { return staging_; }
    QList<GitHunk> unstagedHunks() const override { return unstagedHunks_; }
    QList<GitHunk> stagedHunks() const override { return stagedHunks_; }
    bool isFullyStaged() const { return staging_ == StagingState::staged; }

    // Reads both lists off the main thread (a failed read gives an empty list) and stores each
    // when it differs; `done` runs on the main thread afterwards, while the context lives.
    void load(std::function<void()> done = {});

    // The first hunk whose new lines meet the zero-based change [lower, upper) on screen (an
    // empty change matches the hunk that holds its line, or an empty hunk there).
    static std::optional<GitHunk> hunk(const QList<GitHunk>& hunks, std::int64_t lower, std::int64_t upper);
    std::optional<GitHunk> unstagedHunk(std::int64_t lower, std::int64_t upper) const;
    // The staged hunk under the change on screen, its lines carried into the index's numbering
    // through the unstaged hunks, so that a partly staged file finds it too.
    std::optional<GitHunk> stagedHunk(std::int64_t lower, std::int64_t upper) const;

    // Writes one hunk into the index, or takes it out; on success the lists are read again and
    // onWrite runs, on failure "Hunk write failed" is logged and onError gets the message.
    void stage(const GitHunk& hunk) override;
    void unstage(const GitHunk& hunk) override;

private:
    void write(const GitHunk& hunk, bool reverse);

    QString repository_;
    QString path_;
    std::optional<StagingState> staging_;
    bool typeChange_ = false;
    std::function<void()> onWrite_;
    std::function<void(const QString&)> onError_;
    ProcessRunner* runner_;
    QList<GitHunk> unstagedHunks_;
    QList<GitHunk> stagedHunks_;
};

} // namespace tavlon
