#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Folder/FolderDiffTree.h"
#include "Folder/IgnoreRuleSet.h"
#include "Folder/ScanEventStream.h"
#include "Sessions/ComparisonSession.h"
#include "Windows/CachedModels.h"

class QTimer;

namespace tavlon {

class SessionStore;
class Workspace;

// The model of one folder-comparison tab. It runs a folder scan over the two roots, builds the
// tree from the scan's first phase, applies the resolved statuses in batches every 0.1 s (one
// roll-up and one rebuild of the rows per batch, never per file) and publishes the filtered,
// searched, sorted and compacted rows, the counts and the progress that the folder window
// draws. It opens modified pairs as two-file comparisons, shows entries in the file manager,
// and for comparisons an outside tool opened either turns a single changed file into that
// file's comparison or records the folder pair in the recent comparisons, once.
//
// Every change is announced by changed(field); assigning a field the value it holds announces
// nothing, except `tree` and `pending`, which always do. Main thread only.
class FolderCompareViewModel : public QObject, public CachedFolderModel {
    Q_OBJECT

public:
    enum class Field {
        state,
        rows,
        summary,
        rebuildGeneration,
        isScanning,
        resolvedCount,
        totalPairs,
        excludedCount,
        applyExclusions,
        filter,
        searchText,
        sort,
        tree,
        pending,
        didAutoDrill,
        didRecordHistory,
    };
    Q_ENUM(Field)

    struct State {
        enum class Kind { failed, loading, ready, empty };
        Kind kind = Kind::loading;
        QString message; // failed only
        bool operator==(const State&) const = default;
    };

    // Where the scan's events come from; tests stand in a source they feed themselves.
    using ScanSource = std::function<std::unique_ptr<ScanEventStream>(
        const QString& left, const QString& right, const IgnoreRuleSet& rules)>;

    // `isExternal` absent: asked of the store. `ignoreRules` fixes the rules of every scan of
    // this model (else the settings' rules are read at each start).
    FolderCompareViewModel(ComparisonSession session, std::optional<bool> isExternal,
        std::optional<IgnoreRuleSet> ignoreRules, SessionStore& store, QObject* parent = nullptr);
    ~FolderCompareViewModel() override;

    const ComparisonSession& session() const { return session_; }
    const QString& leftRoot() const { return leftRoot_; }
    const QString& rightRoot() const { return rightRoot_; }
    // Whether an outside tool's job opened the session (and is to be recorded when the scan ends).
    bool isExternal() const;
    const State& state() const { return state_; }
    const QList<FolderRow>& rows() const { return rows_; }
    const RollupCounts& summary() const { return summary_; }
    int rebuildGeneration() const { return rebuildGeneration_; }
    bool isScanning() const { return isScanning_; }
    int resolvedCount() const { return resolvedCount_; }
    int totalPairs() const { return totalPairs_; }
    int excludedCount() const { return excludedCount_; }
    bool applyExclusions() const { return applyExclusions_; }
    FolderFilter filter() const { return filter_; }
    const QString& searchText() const { return searchText_; }
    const FolderSort& sort() const { return sort_; }
    const FolderDiffTree* tree() const { return tree_.get(); }
    qsizetype pendingCount() const { return static_cast<qsizetype>(pending_.size()); }
    bool hasScanTask() const { return stream_ != nullptr; }
    bool hasFlushTask() const;
    bool didAutoDrill() const { return didAutoDrill_; }
    bool didRecordHistory() const { return didRecordHistory_; }
    // 1 while nothing is to compare, else the share of the pairs applied.
    double progress() const;

    // A change of these rebuilds the rows at once; a change of applyExclusions scans again.
    void setFilter(FolderFilter filter);
    void setSearchText(const QString& text);
    void setSort(const FolderSort& sort);
    void setApplyExclusions(bool apply);

    // Starts a scan unless one was started (a finished scan counts: only rescan scans again).
    void start();
    // Stops the scan, forgets its results and starts again.
    void rescan();
    // Cancels the scan and the flush timer and drops the statuses not yet applied.
    void stopScan() override;

    void handle(const ScanEvent& event);
    void flushPending();
    void rebuildRows();

    // Opens a modified file pair as a two-file comparison; nothing for any other row.
    void openPair(const FolderRow& row);
    static bool canOpenPair(const FolderRow& row);
    static bool isOneSided(const FolderRow& row);
    // The row's entry on the side that has it (the right for onlyRight, else the left), by that
    // side's own path.
    QString url(const FolderRow& row) const;
    QString leftURL(const FolderRow& row) const;
    QString rightURL(const FolderRow& row) const;
    // Shows url(row) selected in the file manager.
    void reveal(const FolderRow& row);

    void setScanSource(ScanSource source) { scanSource_ = std::move(source); }
    void setWorkspace(Workspace* workspace) { workspace_ = workspace; }
    // The tick of the flush timer.
    static constexpr int flushIntervalMilliseconds = 100;

signals:
    void changed(tavlon::FolderCompareViewModel::Field field);

private:
    template <class T> void assign(T& member, T value, Field field)
    {
        if (member == value)
            return;
        member = std::move(value);
        emit changed(field);
    }
    void setState(State state) { assign(state_, std::move(state), Field::state); }
    void setScanning(bool scanning) { assign(isScanning_, scanning, Field::isScanning); }
    SessionStore& store() const;
    void startFlushTimer();
    void tick();
    void takeEvents(quint64 scan);
    void autoDrillIfSingleChange();
    void recordHistoryIfNeeded();
    IgnoreRuleSet rulesForScan() const;

    ComparisonSession session_;
    QString leftRoot_;
    QString rightRoot_;
    std::optional<bool> givenExternal_;
    State state_;
    QList<FolderRow> rows_;
    RollupCounts summary_;
    int rebuildGeneration_ = 0;
    bool isScanning_ = false;
    int resolvedCount_ = 0;
    int totalPairs_ = 0;
    int excludedCount_ = 0;
    bool applyExclusions_ = true;
    FolderFilter filter_ = FolderFilter::changesOnly;
    QString searchText_;
    FolderSort sort_;
    std::unique_ptr<FolderDiffTree> tree_;
    std::vector<std::pair<QString, FolderEntryStatus>> pending_;
    std::unique_ptr<ScanEventStream> stream_;
    quint64 scanNumber_ = 0;
    QTimer* flushTimer_ = nullptr;
    bool didAutoDrill_ = false;
    bool didRecordHistory_ = false;
    std::optional<IgnoreRuleSet> fixedIgnore_;
    SessionStore& initialSessionStore_;
    ScanSource scanSource_;
    Workspace* workspace_ = nullptr;
};

} // namespace tavlon
