/*
 * Gathers repository changes and turns them into desktop notifications, timed by a replaceable
 * clock whose standard form uses Qt timers. record() filters each change by the settings, merges
 * it into the pending one and sees that a flush is scheduled. flush() then drops, postpones or
 * posts what has gathered. A non-null flush_ means a call is waiting, and destroying it cancels
 * that call.
 */
#include "Review/ReviewNotifier.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include "Review/NotificationSettings.h"

namespace tavlon {

namespace {

class TimerCall final : public NotificationClock::Scheduled {
public:
    TimerCall(std::chrono::milliseconds delay, std::function<void()> call)
        : timer_(new QTimer)
    {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, [call = std::move(call)] { call(); });
        timer_->start(delay);
    }
    // The call may be what destroys it, so the timer goes once control is back in the loop.
    ~TimerCall() override
    {
        timer_->stop();
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

class SystemClock final : public NotificationClock {
public:
    // Time counts from this construction, so only differences between two readings mean anything.
    SystemClock() { elapsed_.start(); }
    std::chrono::milliseconds now() const override { return std::chrono::milliseconds(elapsed_.elapsed()); }
    std::unique_ptr<Scheduled> schedule(std::chrono::milliseconds delay, std::function<void()> call) override
    {
        return std::make_unique<TimerCall>(delay, std::move(call));
    }

private:
    QElapsedTimer elapsed_;
};

} // namespace

NotificationClock& NotificationClock::system()
{
    static SystemClock clock;
    return clock;
}

ReviewNotifier::ReviewNotifier(const QUuid& sessionID, const QString& title, NotificationSettings& settings,
    NotificationPresenting& presenter, std::function<bool()> isFrontmost, NotificationClock& clock,
    std::chrono::milliseconds window, std::chrono::milliseconds minimumInterval, QObject* parent)
    : QObject(parent)
    , sessionID_(sessionID)
    , title_(title)
    , settings_(settings)
    , presenter_(presenter)
    , isFrontmost_(std::move(isFrontmost))
    , clock_(clock)
    , window_(window)
    , minimumInterval_(minimumInterval)
{
}

ReviewNotifier::~ReviewNotifier() = default;

QString ReviewNotifier::titleFor(const QString& repository)
{
    // Without cleanPath, "/work/app/" would give an empty file name; cleaned, it gives "app".
    return QFileInfo(QDir::cleanPath(repository)).fileName();
}

void ReviewNotifier::setMuted(bool muted)
{
    if (muted == isMuted_)
        return;
    isMuted_ = muted;
    Q_EMIT changed(Field::isMuted);
}

void ReviewNotifier::setPending(std::optional<RepositoryChange> pending)
{
    if (pending == pending_)
        return;
    pending_ = std::move(pending);
    Q_EMIT changed(Field::pending);
}

// The order decides mixed changes: one with files and a moved head counts as files, so the commit
// setting is not asked.
std::optional<RepositoryChangeKind> ReviewNotifier::kind(const RepositoryChange& change)
{
    if (change.operationStarted)
        return RepositoryChangeKind::operation;
    if (change.fileCount() > 0)
        return RepositoryChangeKind::files;
    if (change.headMoved)
        return RepositoryChangeKind::commit;
    return std::nullopt;
}

bool ReviewNotifier::wants(const RepositoryChange& change) const
{
    const auto found = kind(change);
    return found && settings_.shouldNotify(*found);
}

void ReviewNotifier::record(const RepositoryChange& change)
{
    if (change.isEmpty() || !wants(change))
        return;
    setPending(pending_ ? pending_->merged(change) : change);
    scheduleFlush();
}

void ReviewNotifier::reset()
{
    if (flush_) {
        flush_.reset();
        Q_EMIT changed(Field::flushScheduled);
    }
    setPending(std::nullopt);
}

void ReviewNotifier::scheduleFlush()
{
    // A waiting flush is not pushed back: with the default window, changes at 0 s and 2 s both go
    // out at 3 s.
    if (flush_)
        return;
    QPointer<ReviewNotifier> weak(this);
    flush_ = clock_.schedule(window_, [weak] {
        if (weak)
            weak->flush();
    });
    Q_EMIT changed(Field::flushScheduled);
}

void ReviewNotifier::flush()
{
    // Must be cleared first, or scheduleFlush() below would take this finished call for a waiting
    // one.
    if (flush_) {
        flush_.reset();
        Q_EMIT changed(Field::flushScheduled);
    }
    if (!pending_)
        return;
    // An empty isFrontmost_ counts as not in front.
    const bool allowed = settings_.isEnabled() && !isMuted_ && !(isFrontmost_ && isFrontmost_())
        && presenter_.authorization() == NotificationAuthorization::authorized;
    if (!allowed) {
        setPending(std::nullopt);
        return;
    }
    // Retries one window at a time: after a post at 100 s, a flush at 110 s repeats every 3 s by
    // default and posts at 131 s, the first try at least 30 s later.
    if (lastPosted_ && clock_.now() - *lastPosted_ < minimumInterval_) {
        scheduleFlush();
        return;
    }
    // Copied because the next line empties pending_.
    const RepositoryChange change = *pending_;
    setPending(std::nullopt);
    lastPosted_ = clock_.now();
    Q_EMIT changed(Field::lastPosted);
    std::optional<QString> path;
    if (!change.changedPaths.isEmpty())
        path = change.changedPaths.first();
    else if (!change.settledPaths.isEmpty())
        path = change.settledPaths.first();
    presenter_.post({ title_, change.summary(), sessionID_, path });
}

} // namespace tavlon
