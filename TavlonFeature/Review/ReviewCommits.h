#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <expected>
#include <functional>
#include <optional>

#include "Git/GitCommit.h"
#include "Git/GitCommitLog.h"
#include "Git/GitDiffScope.h"
#include "Git/GitNameStatus.h"
#include "Review/ReviewTask.h"
#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonRequest.h"
#include "Support/ProcessRunner.h"
#include "Support/ChangedField.h"

namespace tavlon {

// The commits of a range review: pages of 100 read off the main thread, the whole range's count,
// the filter, the selected commit with its files, and opening a commit as a review of its own.
// Main thread.
class ReviewCommits : public QObject {
    Q_OBJECT

public:
    enum class Field { commits, isLoadingCommits, commitsError, hasMoreCommits, selectedCommitSHA, commitFiles, commitFilter };

    // What the commit list reads from and does to its review.
    struct Host {
        QString repository;
        std::function<GitDiffScope()> scope; // the review's current scope; only a range lists commits
        std::function<bool()> isTornDown;
        // Opens a review in a tab of its own.
        std::function<void(const ComparisonRequest&, const ComparisonLabels&)> open;
    };

    explicit ReviewCommits(Host host, QObject* parent = nullptr);
    ~ReviewCommits() override;

    // The runner of the git commands (the system runner by default); it must outlive the reads.
    void setGitRunner(ProcessRunner& runner) { gitRunner_ = &runner; }

    const QList<GitCommit>& commits() const { return commits_; }
    bool isLoadingCommits() const { return isLoadingCommits_; }
    const std::optional<QString>& commitsError() const { return commitsError_; }
    bool hasMoreCommits() const { return hasMoreCommits_; }
    // The whole range's commit count and oldest date, once read (announced as `commits`).
    const std::optional<GitCommitLog::RangeSummary>& commitRange() const { return commitRange_; }
    const std::optional<QString>& selectedCommitSHA() const { return selectedCommitSHA_; }
    const std::optional<QList<GitNameStatusRecord>>& commitFiles() const { return commitFiles_; }
    const QString& commitFilter() const { return commitFilter_; }
    void setCommitFilter(const QString& text);

    // Reads the first page (and the range's summary) again; the first page selects its newest
    // commit when none is selected.
    void loadCommits();
    // Reads the page after the commits held, unless one is being read or the last was short.
    void loadMoreCommits();
    QList<GitCommit> filteredCommits() const;
    static QList<GitCommit> filterCommits(const QList<GitCommit>& commits, const QString& filter);
    // Selects the commit and reads its changed files.
    void selectCommit(const std::optional<QString>& sha);
    std::optional<GitCommit> selectedCommit() const;
    void openChangeset(const GitCommit& commit);
    // Appends a page to the held commits, leaving out hashes already held; answers whether the
    // page was full.
    static bool appendCommitPage(QList<GitCommit>& commits, const QList<GitCommit>& page);

    // A scan succeeded: it ends a running read; the selected commit's files, if still unread,
    // are read again.
    void scanDidFinish();
    // Gives up every read (the review is torn down or goes away).
    void cancelReads();

signals:
    void changed(tavlon::ReviewCommits::Field field);

private:
    template <class T> void assign(T& field, T value, Field name)
    {
        if (storeChanged(field, std::move(value)))
            emit changed(name);
    }
    void finishCommitPage(quint64 id, bool isFirstPage, std::expected<QList<GitCommit>, QString> page);

    Host host_;
    ProcessRunner* gitRunner_ = &SystemProcessRunner::shared();
    quint64 nextTaskID_ = 1;
    QList<GitCommit> commits_;
    bool isLoadingCommits_ = false;
    std::optional<QString> commitsError_;
    bool hasMoreCommits_ = false;
    std::optional<GitCommitLog::RangeSummary> commitRange_;
    std::optional<QString> selectedCommitSHA_;
    std::optional<QList<GitNameStatusRecord>> commitFiles_;
    QString commitFilter_;
    // The range's ends as the first page found them, as full hashes: the later pages read the same
    // listing, so a tip rewritten or a base moved meanwhile neither skips nor repeats a commit. For
    // the scope they were read for only; an end that named no commit stays as written.
    struct ListedEnds {
        GitDiffScope scope;
        QString base;
        QString head;
    };
    std::optional<ListedEnds> listedEnds_;
    std::optional<ReviewTask> commitsLoadTask_;
    std::optional<ReviewTask> commitFilesTask_;
};

} // namespace tavlon
