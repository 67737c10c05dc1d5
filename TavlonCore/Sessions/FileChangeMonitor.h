#pragma once

#include "Sessions/FileSnapshot.h"

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tavlon {

// Watches the few files that a comparison has open and tells its owner, on the main thread, which of
// them changed on disk (see FileSnapshot for what counts as a change; contents are never read).
//
// Each distinct file gets an inotify watch while it exists. Events are coalesced: a burst on any of the
// files gives one check, `coalesceInterval` after the last event, which compares fresh snapshots with
// the stored ones and calls `onChange` once with every URL that changed, in the order given. A watch
// that sees its file deleted or renamed away stops following it and is armed again on whatever file
// exists at that path at the next check, so files replaced by an atomic save (editors, our own writes)
// stay watched. A path that is a symbolic link is watched both through the link and as the link
// itself, so that the link replaced in its place is seen as well as writes to its file. Poll
// notifications (the application becoming active) run a check at once, which also notices files
// that were absent or could not be watched.
//
// Owners call rebaseline() after writing, reverting or reloading a watched file themselves, so that
// their own writes are not reported back to them. Everything runs on the main thread.
class FileChangeMonitor : public QObject {
public:
    // Notifications that make a running monitor re-check its files at once.
    enum class PollNotification {
        // The application became active (one of its windows got the focus).
        applicationDidBecomeActive,
    };

    using ChangeHandler = std::function<void(const QList<QUrl>& changed)>;

    // Takes one watch per distinct file: URLs whose standardized paths are equal name the same file,
    // and the first of them is the one examined and reported. Each watch starts with the file's current
    // snapshot. The monitor starts idle.
    FileChangeMonitor(const QList<QUrl>& urls, const QList<PollNotification>& pollNotifications, ChangeHandler onChange,
        QObject* parent = nullptr);
    ~FileChangeMonitor() override;

    FileChangeMonitor(const FileChangeMonitor&) = delete;
    FileChangeMonitor& operator=(const FileChangeMonitor&) = delete;

    // Takes fresh baselines, arms every watch and starts listening to the poll notifications.
    // Does nothing when already running; a stopped monitor can be started again.
    void start();
    // Drops the pending check, every watch and every poll observer. No onChange call follows,
    // even for events that had already arrived.
    void stop();
    // Stores a fresh snapshot of every file without reporting anything, and arms watches that have
    // none while running. Leaves a pending check as it is (it will find nothing new).
    void rebaseline();
    // Only the watch of `url` (when one matches) takes `asWritten`: the snapshot its owner took right
    // after writing the file itself, so that a change another program made since is still reported.
    void rebaseline(const QUrl& url, const FileSnapshot& asWritten);
    // The stored snapshot of the watch whose standardized URL equals the given one standardized;
    // none when no watch matches. Takes no new snapshot.
    std::optional<FileSnapshot> snapshot(const QUrl& url) const;

    bool isRunning() const { return isRunning_; }
    // The watched URLs, one per distinct file, in the order given.
    QList<QUrl> watchedUrls() const;
    std::chrono::milliseconds coalesceInterval() const { return coalesceInterval_; }
    // Read when a check is scheduled; a check already pending keeps its interval.
    void setCoalesceInterval(std::chrono::milliseconds interval) { coalesceInterval_ = interval; }

private:
    struct Watch {
        QUrl url;
        FileSnapshot snapshot;
        // The registration with the process's inotify instance, 0 when unarmed.
        std::uint64_t source = 0;
        // The registration on the symbolic link itself when the path is one, 0 otherwise.
        std::uint64_t linkSource = 0;
        // The inode the watch was armed on: inotify follows that inode, not the path.
        std::optional<std::uint64_t> armedInode;
    };

    void arm(std::size_t index);
    void disarm(std::size_t index);
    void handleEvent(std::size_t index, std::uint64_t source, std::uint32_t mask);
    void scheduleCheck();
    void checkForChanges();
    void cancelAllSources();

    std::vector<Watch> watches_;
    ChangeHandler onChange_;
    QList<PollNotification> pollNotifications_;
    QList<QMetaObject::Connection> observers_;
    QTimer coalesceTimer_;
    bool isRunning_ = false;
    std::chrono::milliseconds coalesceInterval_ { 200 };
};

} // namespace tavlon
