#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Git/RepositoryChange.h"
#include "Review/NotificationPresenting.h"

namespace tavlon {

class NotificationSettings;

// The time the notifier works with: a monotonic clock and calls scheduled for later on the main
// thread. Tests put a clock of their own in its place, so that they never wait.
class NotificationClock {
public:
    // A call waiting for its time; destroying it cancels the call.
    class Scheduled {
    public:
        virtual ~Scheduled() = default;
    };

    virtual ~NotificationClock() = default;
    virtual std::chrono::milliseconds now() const = 0;
    virtual std::unique_ptr<Scheduled> schedule(std::chrono::milliseconds delay, std::function<void()> call) = 0;

    // The process's monotonic clock and the event loop's timers.
    static NotificationClock& system();
};

// Turns the changes a live git review receives into at most one desktop notification per quiet
// spell: changes within `window` of the first are merged into one, posted when the window ends,
// and never sooner than `minimumInterval` after the previous post (until then they keep merging).
// Whether to post is decided at the end of the window: notifications switched on, the review not
// muted, the application not in front and the desktop allowing them; otherwise the collected
// changes are dropped. Main thread only.
class ReviewNotifier : public QObject {
    Q_OBJECT
public:
    enum class Field { isMuted, pending, flushScheduled, lastPosted };
    Q_ENUM(Field)

    static constexpr std::chrono::milliseconds defaultWindow { 3000 };
    static constexpr std::chrono::milliseconds defaultMinimumInterval { 30000 };

    // `settings`, `presenter` and `clock` must outlive the notifier.
    ReviewNotifier(const QUuid& sessionID, const QString& title, NotificationSettings& settings,
        NotificationPresenting& presenter, std::function<bool()> isFrontmost,
        NotificationClock& clock = NotificationClock::system(), std::chrono::milliseconds window = defaultWindow,
        std::chrono::milliseconds minimumInterval = defaultMinimumInterval, QObject* parent = nullptr);
    ~ReviewNotifier() override;

    bool isMuted() const { return isMuted_; }
    void setMuted(bool muted);
    const QUuid& sessionID() const { return sessionID_; }
    const QString& title() const { return title_; }
    // The title of a repository's notifications: the repository folder's name, whether or not its
    // path ends in "/".
    static QString titleFor(const QString& repository);
    const std::optional<RepositoryChange>& pending() const { return pending_; }
    bool isFlushScheduled() const { return flush_ != nullptr; }
    const std::optional<std::chrono::milliseconds>& lastPosted() const { return lastPosted_; }

    // The kind a change is about: a started operation, else files, else a commit; none for an empty change.
    static std::optional<RepositoryChangeKind> kind(const RepositoryChange& change);

    // Collects a change the settings want; schedules the flush.
    void record(const RepositoryChange& change);
    // Drops the pending change and its scheduled flush; mute and the last post stay.
    void reset();
    bool wants(const RepositoryChange& change) const;
    // Posts, drops or postpones the pending change (the scheduled call's work).
    void flush();

signals:
    void changed(tavlon::ReviewNotifier::Field field);

private:
    void scheduleFlush();
    void setPending(std::optional<RepositoryChange> pending);

    QUuid sessionID_;
    QString title_;
    NotificationSettings& settings_;
    NotificationPresenting& presenter_;
    std::function<bool()> isFrontmost_;
    NotificationClock& clock_;
    std::chrono::milliseconds window_;
    std::chrono::milliseconds minimumInterval_;
    bool isMuted_ = false;
    std::optional<RepositoryChange> pending_;
    std::unique_ptr<NotificationClock::Scheduled> flush_;
    std::optional<std::chrono::milliseconds> lastPosted_;
};

} // namespace tavlon
