#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "Git/GitFileChange.h"
#include "Git/GitWriter.h"
#include "Support/ChangedField.h"

namespace tavlon {

class HunkStagingContext;

// The writes of a working-tree review: staging, unstaging and discarding whole files, why the
// index can't be written now, the failure of the last write, the file waiting for the discard
// confirmation, and the hunk staging of the selected file. Main thread.
class ReviewWrites : public QObject {
    Q_OBJECT

public:
    enum class Field { writeRefusalReason, writeError, pendingDiscard, hunkStaging };

    // What the writes read from and do to their review.
    struct Host {
        QString repository;
        // Whether the review writes at all (a working-tree review of a repository).
        std::function<bool()> canWrite;
        std::function<std::optional<GitFileChange>()> selectedChange;
        std::function<bool()> isTornDown;
        // Abandons a running scan and scans again: what a write changed shows.
        std::function<void()> forceRescan;
    };

    explicit ReviewWrites(Host host, QObject* parent = nullptr);
    ~ReviewWrites() override;

    bool canWriteChanges() const { return host_.canWrite(); }
    const std::optional<QString>& writeRefusalReason() const { return writeRefusalReason_; }
    const std::optional<QString>& writeError() const { return writeError_; }
    void setWriteError(const std::optional<QString>& message);
    const std::optional<GitFileChange>& pendingDiscard() const { return pendingDiscard_; }
    // Sets the change the discard confirmation asks about, and notes what the work tree holds at
    // its paths now: the discard it confirms writes only while that is still there.
    void setPendingDiscard(const std::optional<GitFileChange>& change);
    // Whether the confirmation asks again because the file changed on disk after the user was
    // first asked (and confirmed): nothing was discarded then.
    bool isAskingAgainAfterChange() const { return askingAgainAfterChange_; }
    HunkStagingContext* hunkStaging() const { return hunkStaging_.get(); }

    // Reads off the main thread why the index can't be written now (a merge in progress, …).
    void refreshWriteRefusalReason();
    // Runs the write on the main thread, then rescans; a failure sets writeError.
    void performWrite(const std::function<std::expected<void, QString>()>& body);
    void stage(const GitFileChange& change);
    void unstage(const GitFileChange& change);
    // Discards the change (Trash first, then HEAD's text), unless it is the one asked about and
    // its work tree changed since: then the confirmation asks again, and nothing is written.
    void confirmDiscard(const GitFileChange& change);
    // Brings the hunk staging in line with the selected change: kept while it is the same file
    // in the same staging, else made again (or dropped).
    void updateHunkStaging();
    // Drops the hunk staging (the scan failed).
    void dropHunkStaging();

signals:
    void changed(tavlon::ReviewWrites::Field field);

private:
    template <class T> void assign(T& field, T value, Field name)
    {
        if (storeChanged(field, std::move(value)))
            emit changed(name);
    }

    void askAboutDiscard(const std::optional<GitFileChange>& change, bool again);

    Host host_;
    std::optional<QString> writeRefusalReason_;
    // The newest check of the reason; an older one that finishes later says nothing.
    quint64 writeRefusalCheck_ = 0;
    std::optional<QString> writeError_;
    std::optional<GitFileChange> pendingDiscard_;
    // The work tree at the pending change's paths when the confirmation asked.
    std::optional<GitWriter::WorkTreeSnapshot> discardAskedAbout_;
    bool askingAgainAfterChange_ = false;
    std::shared_ptr<HunkStagingContext> hunkStaging_;
};

} // namespace tavlon
