#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Git/GitDiffScope.h"
#include "Git/RepositoryChange.h"

namespace tavlon {

class FileChangeMonitor;
class GitRepositoryWatcher;
class ReviewNotifying;

// The live updates of one review: watches the repository (or, for a pairs review, its manifest),
// has the review rescan on every change reported, and hands repository changes to the review's
// notifier while live. Main thread.
class ReviewLiveUpdates : public QObject {
    Q_OBJECT

public:
    enum class Field { isWatching, notifier };

    // What the live updates read from and do to their review.
    struct Host {
        QString repository;
        std::optional<QString> manifest; // a pairs review watches this file instead
        std::function<GitDiffScope()> scope; // the review's current scope
        std::function<bool()> isTornDown;
        std::function<void()> rescan; // starts a scan unless one runs
        std::function<void()> forceRescan; // abandons a running scan and scans again
        // Makes the review's notifier; none (nullopt) while no notification work is installed.
        std::function<std::optional<std::unique_ptr<ReviewNotifying>>()> makeNotifier;
    };

    explicit ReviewLiveUpdates(Host host, QObject* parent = nullptr);
    ~ReviewLiveUpdates() override;

    // Ranges never change on disk: only working-tree, staged and against-ref reviews (and pairs
    // reviews) watch.
    bool canWatch() const;
    bool isWatching() const { return isWatching_; }
    // Going live watches and rescans at once; going off drops the watcher and a pending notification.
    void setWatching(bool on);
    // Goes live once, the first time this is asked with `requested` (the review opened with the
    // watch flag); later calls do nothing, so the user's own Off survives the tab being shown again.
    void startWatchingIfRequested(bool requested);
    // The review's scope changed: the watcher follows it, or live updates end where it can't watch.
    void scopeDidChange();
    // Stops for good (the review is torn down).
    void stop();

    // The notifier, made on first use; none without a notifier factory.
    ReviewNotifying* notifier();
    bool hasNotifier() const { return notifier_ != nullptr; }

    void handleRepositoryChange(const RepositoryChange& change);
    void manifestDidChange();

    void setWatchInterval(std::chrono::milliseconds interval) { watchInterval_ = interval; }
    GitRepositoryWatcher* watcher() const { return watcher_; }
    FileChangeMonitor* manifestMonitor() const { return manifestMonitor_; }

signals:
    void changed(tavlon::ReviewLiveUpdates::Field field);

private:
    void setIsWatching(bool on);
    void dropWatchers();

    Host host_;
    bool isWatching_ = false;
    bool didHonourWatchRequest_ = false;
    GitRepositoryWatcher* watcher_ = nullptr;
    FileChangeMonitor* manifestMonitor_ = nullptr;
    std::chrono::milliseconds watchInterval_ { 750 };
    std::unique_ptr<ReviewNotifying> notifier_;
};

} // namespace tavlon
