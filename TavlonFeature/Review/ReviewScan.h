#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <variant>

#include "Git/GitChangeScanner.h"
#include "Git/GitDiffScope.h"
#include "Git/GitFileChange.h"
#include "Review/PairsManifest.h"
#include "Review/PatchReview.h"
#include "Review/ReviewScanResult.h"
#include "Review/ReviewTask.h"
#include "Sessions/ComparisonLabels.h"
#include "Support/BackgroundTask.h"
#include "Support/ChangedField.h"

namespace tavlon {

// The scan of a review: its scope, running the scanner off the main thread (one scan at a time, a
// late result of an abandoned one dropped with its folder), what a scan delivered (the changes,
// the result and its folder, a manifest's title and captions), the scan's state and the marks of
// recently changed files. The review applies each outcome through the steps here, in its own
// order. Main thread.
class ReviewScan : public QObject {
    Q_OBJECT

public:
    enum class Field { manifestTitle, manifestSubtitle, manifestLabels, scope, state, changes, scanResult, scanTask, recentlyChangedIDs, readingProgress };

    // The state of the scan.
    struct State {
        enum class Kind { loading, ready, empty, failed };
        Kind kind = Kind::loading;
        QString message; // failed

        static State loading() { return {}; }
        static State ready() { return { Kind::ready, {} }; }
        static State empty() { return { Kind::empty, {} }; }
        static State failed(QString message) { return { Kind::failed, std::move(message) }; }
        bool operator==(const State&) const = default;
    };

    // What one scan delivers.
    struct Outcome {
        ReviewScanResult result;
        QHash<QString, QString> fingerprints; // pairs reviews: by change id
        std::optional<QString> title;
        std::optional<QString> subtitle;
        ComparisonLabels labels;
    };

    // Why a scan failed.
    struct Error {
        std::variant<GitChangeScanError, GitScanFileError, PairsManifestError, PatchReviewError, QString> reason;
        // A plain account for the log.
        QString description() const;
    };
    using Result = std::expected<Outcome, Error>;

    // What one scan is given, read on the main thread when it starts.
    struct Inputs {
        QString repository;
        GitDiffScope scope;
        std::optional<QString> manifest;
        QHash<QString, QString> previousFingerprints;
        std::optional<QString> previousRoot;
        CancelFlag cancel; // the scan task's flag: a scan given up stops reading
    };
    // Runs one scan; blocks, so it runs on the thread pool.
    using Scanner = std::function<Result(const Inputs&)>;

    // What the scan reads from and hands to its review.
    struct Host {
        QString repository;
        std::optional<QString> manifest; // a pairs review's
        GitDiffScope scope; // the first scope
        std::function<bool()> isTornDown;
        // The current scan's outcome or failure, for the review to apply.
        std::function<void(const Result&)> apply;
        // The changes were replaced; called before they are announced.
        std::function<void()> changesDidChange;
    };

    explicit ReviewScan(Host host, QObject* parent = nullptr);
    ~ReviewScan() override;

    const std::optional<QString>& manifestTitle() const { return manifestTitle_; }
    const std::optional<QString>& manifestSubtitle() const { return manifestSubtitle_; }
    const ComparisonLabels& manifestLabels() const { return manifestLabels_; }
    const GitDiffScope& scope() const { return scope_; }
    const State& state() const { return state_; }
    const QList<GitFileChange>& changes() const { return changes_; }
    const std::optional<ReviewScanResult>& scanResult() const { return scanResult_; }
    const QSet<QString>& recentlyChangedIDs() const { return recentlyChangedIDs_; }
    // A pairs review whose patch is still being read: how much of it, from 0 to 1. Until the reading
    // ends the review is loading and scans nothing; then it scans, or fails with the reading's reason.
    const std::optional<double>& readingProgress() const { return readingProgress_; }
    bool hasScanned() const { return hasScanned_; }
    // A scan runs that was not abandoned.
    bool isScanning() const { return task_.has_value(); }

    // Starts a scan unless one runs (or the review is torn down).
    void rescan();
    // Gives up the running scan, if any; its result will be dropped.
    void abandon();
    // Takes another scope: gives up the running scan and makes the next scan a new baseline.
    // Answers false (and does nothing) for the current scope.
    bool switchScope(const GitDiffScope& scope);
    // Gives up the running scan and the marks' timer (the review is torn down).
    void stop();
    // Removes the last result's folder and forgets it.
    void dropResult();

    // --- Applying an outcome, step by step ---
    // A folder the new result no longer uses goes; the result, fingerprints, title and subtitle
    // are stored.
    void storeOutcome(const Outcome& outcome);
    // Stores new captions; answers whether they differ from those held.
    bool storeLabels(const ComparisonLabels& labels);
    void setChanges(QList<GitFileChange> changes);
    void setState(const State& state);
    // Marks the revised changes as recently changed, unless this is the first scan of a scope
    // (its baseline); the next scan is no longer a first one.
    void markScanned(const QSet<QString>& revisedIDs);
    void setHasScanned() { hasScanned_ = true; }
    // Replaces the marks of recently changed files (after the first successful scan only).
    void markRecentlyChanged(const QSet<QString>& ids);

    // How scans run (the real scanners by default) and how long recent marks stay.
    void setScanner(Scanner scanner) { scanner_ = std::move(scanner); }
    void setRecentChangeDuration(std::chrono::milliseconds duration) { recentChangeTimer_.setInterval(duration); }
    static Result scanSource(const Inputs& inputs);
    static QString errorMessage(const Error& error);

signals:
    void changed(tavlon::ReviewScan::Field field);

private:
    template <class T> void assign(T& field, T value, Field name)
    {
        if (storeChanged(field, std::move(value)))
            emit changed(name);
    }
    void deliver(quint64 id, Result result);
    bool isReadingMine(const QString& manifest) const;

    Host host_;
    quint64 nextTaskID_ = 1;
    std::optional<QString> manifestTitle_;
    std::optional<QString> manifestSubtitle_;
    ComparisonLabels manifestLabels_;
    GitDiffScope scope_;
    State state_;
    QList<GitFileChange> changes_;
    std::optional<ReviewScanResult> scanResult_;
    QHash<QString, QString> pairFingerprints_;
    std::optional<ReviewTask> task_;
    QSet<QString> recentlyChangedIDs_;
    std::optional<double> readingProgress_;
    QTimer recentChangeTimer_;
    bool hasScanned_ = false;
    // The scope was switched and its first scan is still to come: that scan is a new baseline.
    bool scopeIsNew_ = false;
    Scanner scanner_;
};

} // namespace tavlon
