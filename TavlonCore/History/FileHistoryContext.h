#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <optional>

#include "Git/GitCommit.h"
#include "Git/GitFileLocation.h"
#include "History/FileHistoryLoad.h"
#include "Sessions/SideOrigin.h"
#include "Support/BackgroundTask.h"
#include "Support/ProcessRunner.h"

namespace tavlon {

// The commit history of one file, as the file-history rail shows it beside a comparison or a
// merge: pages of the commits that touched the file, a filter over them, and the comparisons the
// history asks its host to open (a revision in place of side A or B, a revision against its
// parent's, a commit's whole changeset). It never opens anything itself: it hands each
// comparison to the `present` function of its creator.
//
// Revisions are written out as plain files (materialised) so that comparisons can show them:
// R/KEY/SHA/NAME, where R is "tavlon-file-history" in the user's private temporary folder, KEY
// names the file's repository location, SHA is the commit's full id and NAME the file name;
// R/KEY/location.txt records the repository folder and the repository-relative path (two lines,
// each ended by LF). A revision and its record are written to a sibling and renamed into place,
// so a write cut short never stands in for the revision later.
//
// The observed state lives on the main thread; git runs on the thread pool, and a page that a
// newer page load replaced is dropped. `changed` tells every change of the observed state.
// Comparisons are presented in the order they were asked for, whichever revision is written first:
// the last one asked for is the one left showing.
class FileHistoryContext : public QObject, public CachedHistoryContext {
    Q_OBJECT

public:
    using Present = std::function<void(const FileHistoryLoad&)>;

    // The comparison the rail sits beside: the files shown as A and B and their origins.
    struct Comparison {
        QString left;
        QString right;
        SideOrigins origins;
        bool operator==(const Comparison&) const = default;
    };
    enum class Side { a, b };

    // The name of the folder that holds every written-out revision.
    static constexpr const char* rootFolderName = "tavlon-file-history";

    FileHistoryContext(GitFileLocation location, Present present,
        ProcessRunner& runner = SystemProcessRunner::shared(), QObject* parent = nullptr);
    ~FileHistoryContext() override;

    const GitFileLocation& location() const { return location_; }
    const QString& filter() const { return filter_; }
    void setFilter(const QString& filter);
    const QList<GitCommit>& commits() const { return commits_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool hasMore() const { return hasMore_; }

    // The first page, when nothing is held, nothing loads and no error is shown.
    void loadIfNeeded();
    // The next page, when not loading and a further page may exist.
    void loadMore();
    // The commits whose subject or author contains the trimmed, lower-cased filter, or whose full
    // id begins with it; all of them for a blank filter.
    QList<GitCommit> filteredCommits() const;
    static QList<GitCommit> filterCommits(const QList<GitCommit>& commits, const QString& filter);
    // No commit held, nothing loading, no error.
    bool isEmpty() const;

    // Writes the commit's revision off the main thread, then presents it on side A or B of the
    // comparison, the other side kept; presents nothing when the revision cannot be written.
    void showRevision(const GitCommit& commit, Side side, const Comparison& comparison, bool inNewTab);
    // The commit's revision against its first parent's (the empty placeholder when there is no
    // parent or the file did not exist there); none when the commit's own revision cannot be
    // written. Blocking: runs git for revisions not written yet; any thread.
    std::optional<FileHistoryLoad> compareWithPrevious(const GitCommit& commit, bool inNewTab) const;
    static std::optional<FileHistoryLoad> compareWithPrevious(
        const GitFileLocation& location, const GitCommit& commit, bool inNewTab, ProcessRunner& runner);
    // compareWithPrevious off the main thread, then presents the result when there is one.
    void presentCompareWithPrevious(const GitCommit& commit, bool inNewTab);
    // Presents the commit's whole changeset, against its first parent (the empty tree for a root
    // commit), as a review in a new tab.
    void openChangeset(const GitCommit& commit);

    // --- Written-out revisions ---
    // R/KEY/ for this file; nothing is created by asking.
    QString revisionFolder() const;
    static QString revisionFolder(const GitFileLocation& location);
    // The revision file of the commit, written when missing (nothing runs when it exists); none
    // when it cannot be written. Blocking; any thread.
    std::optional<QString> materialize(const QString& sha) const;
    static std::optional<QString> materialize(const GitFileLocation& location, const QString& sha, ProcessRunner& runner);
    // Writes R/KEY/location.txt when nothing is there yet and both lines read back as written (no
    // line break in either, no CR at either's end).
    void writeLocationFileIfMissing() const;
    static void writeLocationFileIfMissing(const GitFileLocation& location);
    // R, in the private temporary folder; empty when that folder cannot be made.
    static QString revisionRoot();
    // The djb2 hash of "<repository>\x1F<path>" (UTF-8) in lower-case hexadecimal, the same in
    // every run; the hash of any bytes.
    static QString folderKey(const GitFileLocation& location);
    static QString folderKey(const QByteArray& text);
    // The commit id when `filePath` lies in a revision folder of the layout above (the folder
    // above the file is named with 40 hexadecimal digits, either case, and the folder three up is
    // the root folder), returned as written; nothing otherwise. "." and ".." are resolved first,
    // symbolic links are not. A pure path test.
    static std::optional<QString> materializedSHA(const QString& filePath);
    // The location recorded beside a written-out revision that lies under our own revision root:
    // "location.txt" two folders above the file, read as UTF-8, first line the repository folder,
    // second line the path. Nothing when the file is no such revision, lies elsewhere, the record
    // cannot be read, or either line is empty. Lines are ended by LF alone; a record with CR LF
    // endings is not one this program wrote and gives nothing.
    static std::optional<GitFileLocation> locationOfMaterialized(const QString& filePath);
    // The same without the root check, for records in a folder a test made.
    static std::optional<GitFileLocation> readLocationRecord(const QString& filePath);

signals:
    void changed();

private:
    void loadPage(int skip);
    // Presents the comparison of the request numbered `ticket` (none: nothing to show) once every
    // earlier request has been presented or came to nothing.
    void settlePresentation(quint64 ticket, std::optional<FileHistoryLoad> load);
    static std::optional<QString> caption(const GitFileLocation& location, const QString& path);
    static FileHistoryLoad loadFor(const GitFileLocation& location, const QString& left, SideOrigin leftOrigin,
        const QString& right, SideOrigin rightOrigin, bool inNewTab);

    GitFileLocation location_;
    Present present_;
    ProcessRunner* runner_;
    QString filter_;
    QList<GitCommit> commits_;
    // The commit the first page walked back from: later pages continue that history, whatever the
    // work tree moved to meanwhile. None until a first page came in (or when it named no commit).
    std::optional<QString> startCommit_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
    bool hasMore_ = false;
    quint64 loadGeneration_ = 0;
    CancelFlag loadFlag_;
    quint64 nextPresentation_ = 0; // the number of the next comparison asked for
    quint64 presented_ = 0; // every request numbered below it was presented or came to nothing
    std::map<quint64, std::optional<FileHistoryLoad>> settledPresentations_; // ready, waiting for earlier ones
};

} // namespace tavlon
