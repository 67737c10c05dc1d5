#pragma once

// A review model in a session store over a temporary folder, and builders of hand-made changes.

#include <QtCore/QDir>
#include <QtCore/QSettings>

#include <memory>

#include "Review/GitReviewViewModel.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Settings/UserDefaults.h"
#include "TestSupport.h"

namespace tavlon::testing::review {

// The review's waits: background scans, git runs and pool work on a machine that runs the whole
// suite at once get a generous bound.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMilliseconds = 30000)
{
    return tavlon::testing::waitUntil(done, timeoutMilliseconds);
}

// A change of `path` whose sides are files under `folder` (written when text is given).
inline GitFileChange change(const QString& path, GitChangeStatus status = GitChangeStatus::modified,
    std::optional<QString> oldPath = std::nullopt)
{
    GitFileChange made;
    made.path = path;
    made.oldPath = std::move(oldPath);
    made.status = status;
    made.leftURL = QStringLiteral("/nonexistent/old/") + path;
    made.rightURL = QStringLiteral("/nonexistent/new/") + path;
    return made;
}

inline GitReviewViewModel::ScanOutcome outcome(QList<GitFileChange> changes, QSet<QString> revised = {})
{
    GitReviewViewModel::ScanOutcome made;
    made.result.changes = std::move(changes);
    made.result.revisedIDs = std::move(revised);
    return made;
}

inline QStringList ids(const QList<GitFileChange>& changes)
{
    QStringList list;
    for (const GitFileChange& change : changes)
        list.append(change.id());
    return list;
}

inline QStringList rowIDs(const ReviewOutlineResult& rows)
{
    QStringList list;
    for (const ReviewRow& row : rows.rows)
        list.append(row.id);
    return list;
}

// Preferences, a store and one review model; the model is torn down as its window's cache does.
struct ReviewFixture {
    TempFolder folder;
    std::unique_ptr<QSettings> defaults = UserDefaults::open(folder.filePath(QStringLiteral("defaults.json")));
    std::shared_ptr<RecentComparisons> recents = std::make_shared<RecentComparisons>(*defaults);
    DiffSettings settings { folder.filePath(QStringLiteral("settings.json")), std::nullopt };
    SessionStore store { recents, HistoryStore(folder.filePath(QStringLiteral("History"))) };
    std::unique_ptr<GitReviewViewModel> model;

    ReviewFixture() { settings.setOpensComparisonsInWindows(false); }
    ~ReviewFixture() { close(); }

    GitReviewViewModel& open(const ComparisonRequest& request, bool startsWatching = false)
    {
        close();
        store.present(request, {}, startsWatching);
        model = std::make_unique<GitReviewViewModel>(*store.activeSession(), settings, store);
        return *model;
    }
    GitReviewViewModel& openRepository(const QString& repository, const GitDiffScope& scope = {})
    {
        return open(ComparisonRequest::gitChanges(repository, scope));
    }
    void close()
    {
        if (!model)
            return;
        model->tearDown();
        model->resetDetailModels();
        model.reset();
    }
    // Scans and waits for the outcome.
    bool scan(bool force = false)
    {
        force ? model->forceRescan() : model->rescan();
        return settle();
    }
    bool settle(int milliseconds = 30000)
    {
        return review::waitUntil([this] { return !model->isScanning(); }, milliseconds);
    }
};

} // namespace tavlon::testing::review
