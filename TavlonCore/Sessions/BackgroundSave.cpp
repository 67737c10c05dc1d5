#include "Sessions/BackgroundSave.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Support/AtomicFile.h"
#include "Support/MemoryRelease.h"

namespace tavlon {

struct BackgroundSave::Job {
    // Read and written by the save thread until `done`; let go on the main thread.
    SaveWork work;
    SaveOutcome outcome;
    // Under the save thread's mutex.
    bool done = false;
    // Main thread only. Cleared once the outcome was delivered or the owner went.
    BackgroundSave* owner = nullptr;
    std::function<void(SaveOutcome)> finished;
};

namespace {

// Saves posted to the save thread and not yet ended: read by a signal handler, so lock-free.
std::atomic<int> unfinishedSaves = 0;
static_assert(std::atomic<int>::is_always_lock_free);

// Every owner of saves, for the application's end. Main thread only.
std::vector<BackgroundSave*>& owners()
{
    static std::vector<BackgroundSave*> all;
    return all;
}

// Wakes the main thread for the saves that ended.
class SaveCourier : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void deliverEnded();
};

} // namespace

// The one thread every save runs on, taking them in the order they were posted: two saves of the
// same file (two comparisons of it, a merge and a comparison) are written one after the other, and
// a save never waits behind a long load in the shared pool. Its own thread and standard locks, so
// that what it hands over is ordered for every tool that checks threads. It lives as long as the
// process.
class SaveThread {
public:
    // Made on the main thread, by the first save.
    static SaveThread& shared()
    {
        static SaveThread* thread = new SaveThread;
        return *thread;
    }

    void post(std::shared_ptr<BackgroundSave::Job> job)
    {
        ++unfinishedSaves;
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
        }
        changed_.notify_all();
    }

    // Until the job ended. Only waits: the job runs on the save thread, after those posted before it.
    // Once this returns, everything the save thread did for the job is seen by the caller.
    void waitFor(const BackgroundSave::Job& job)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&job] { return job.done; });
    }

    // On the main thread: hands every save that ended to its owner, in the order they ended.
    void deliverEnded()
    {
        std::deque<std::shared_ptr<BackgroundSave::Job>> ended;
        {
            const std::lock_guard lock(mutex_);
            ended.swap(ended_);
        }
        for (const std::shared_ptr<BackgroundSave::Job>& job : ended)
            BackgroundSave::deliver(job);
    }

private:
    SaveThread()
        : courier_(new SaveCourier)
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        for (;;) {
            std::shared_ptr<BackgroundSave::Job> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            {
                const FreeingWork freeing;
                job->outcome = BackgroundSave::perform(job->work);
            }
            {
                const std::lock_guard lock(mutex_);
                // The write is over: counted off before its end can be seen, so that whoever took
                // the outcome finds no save writing any more.
                --unfinishedSaves;
                job->done = true;
                ended_.push_back(std::move(job));
            }
            changed_.notify_all();
            // The main thread is woken without handing it anything through Qt's event queue (whose
            // locks thread checkers cannot see): it takes the ended saves under the lock above.
            // Whether an owner still wants its outcome is decided there.
            QMetaObject::invokeMethod(courier_, "deliverEnded", Qt::QueuedConnection);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<BackgroundSave::Job>> queue_;
    // Ended, their outcomes not yet taken by the main thread.
    std::deque<std::shared_ptr<BackgroundSave::Job>> ended_;
    // Lives on the main thread as long as the process.
    SaveCourier* courier_;
};

void SaveCourier::deliverEnded()
{
    SaveThread::shared().deliverEnded();
}

BackgroundSave::BackgroundSave()
{
    owners().push_back(this);
}

BackgroundSave::~BackgroundSave()
{
    std::erase(owners(), this);
    asked_.clear();
    if (!current_)
        return;
    // The work reads what its owner froze for it: it ends before the owner's members go. It is
    // written all the same; no one hears of it.
    const std::shared_ptr<Job> job = std::exchange(current_, nullptr);
    job->owner = nullptr;
    SaveThread::shared().waitFor(*job);
    job->work = SaveWork {};
}

SaveOutcome BackgroundSave::perform(SaveWork& work)
{
    SaveOutcome outcome;
    reachSaveStep(SaveStep::encoding, work.path);
    std::expected<SaveBytes, TextEncodeError> bytes = work.bytes ? work.bytes() : SaveBytes();
    if (!bytes) {
        outcome.kind = SaveOutcome::Kind::notEncodable;
        outcome.encodeError = std::move(bytes.error());
        return outcome;
    }
    const QUrl url = QUrl::fromLocalFile(work.path);
    const auto unchanged = [&work, &url] {
        if (!work.expected)
            return true;
        const FileSnapshot now(url);
        return now == *work.expected || (work.writesMissingFile && !now.exists);
    };
    // A file that changed while the text was encoded is not written at all; one that changes while
    // the bytes are written is caught by the check right before the rename.
    if (!unchanged()) {
        outcome.kind = SaveOutcome::Kind::changedOnDisk;
        return outcome;
    }
    const QByteArrayView view = std::visit(
        [](const auto& held) { return QByteArrayView(held.data(), static_cast<qsizetype>(held.size())); }, *bytes);
    struct stat left { };
    const std::expected<CheckedWrite, QString> written = writeCheckedUserFile(work.path, view, unchanged, &left);
    if (!written) {
        outcome.error = written.error();
        return outcome;
    }
    if (*written == CheckedWrite::changed) {
        outcome.kind = SaveOutcome::Kind::changedOnDisk;
        return outcome;
    }
    outcome.kind = SaveOutcome::Kind::written;
    outcome.byteCount = view.size();
    // The file as the write left it, not as it is by now: another program may have written it since
    // the rename (while the folder was flushed), and that is a change its owner must ask about.
    outcome.written = left.st_ino != 0 ? FileSnapshot(left) : FileSnapshot(url);
    return outcome;
}

void BackgroundSave::ask(std::function<std::optional<StartedSave>()> begin)
{
    asked_.push_back(std::move(begin));
    startNext();
}

void BackgroundSave::start(SaveWork work, std::function<void(SaveOutcome)> finished)
{
    ask([work = std::move(work), finished = std::move(finished)]() mutable {
        return std::optional(StartedSave { std::move(work), std::move(finished) });
    });
}

void BackgroundSave::startNext()
{
    // A save asked for from inside `begin` waits for the loop below.
    if (isStarting_)
        return;
    isStarting_ = true;
    while (!current_ && !asked_.empty()) {
        const std::function<std::optional<StartedSave>()> begin = std::move(asked_.front());
        asked_.pop_front();
        std::optional<StartedSave> started = begin ? begin() : std::nullopt;
        if (!started)
            continue;
        auto job = std::make_shared<Job>();
        job->work = std::move(started->work);
        job->finished = std::move(started->finished);
        job->owner = this;
        current_ = job;
        SaveThread::shared().post(std::move(job));
    }
    isStarting_ = false;
}

void BackgroundSave::finish()
{
    while (isBusy()) {
        if (!current_) {
            startNext();
            // Every save left was refused, or this runs inside a start further up the stack.
            if (!current_)
                return;
        }
        const std::shared_ptr<Job> job = current_;
        SaveThread::shared().waitFor(*job);
        const std::weak_ptr<int> life = life_;
        deliver(job);
        if (life.expired())
            return;
    }
}

void BackgroundSave::deliver(const std::shared_ptr<Job>& job)
{
    // Ended already; the wait orders what the save thread did before what follows here.
    SaveThread::shared().waitFor(*job);
    if (job->owner)
        reachSaveStep(SaveStep::ended, job->work.path);
    // What the work froze (a document, the texts of the inputs) is let go before anyone hears of the
    // outcome, here on the main thread: the pane that shares it edits it in place again only once
    // it holds it alone, and may copy it at its next edit otherwise.
    job->work = SaveWork {};
    BackgroundSave* owner = std::exchange(job->owner, nullptr);
    if (!owner)
        return;
    // The owner is told once; from now on the next save it asked for may start.
    if (owner->current_ == job)
        owner->current_.reset();
    std::function<void(SaveOutcome)> finished = std::move(job->finished);
    SaveOutcome outcome = std::move(job->outcome);
    const std::weak_ptr<int> life = owner->life_;
    if (finished)
        finished(std::move(outcome));
    if (!life.expired())
        owner->startNext();
}

void BackgroundSave::finishAll()
{
    for (bool again = true; again;) {
        again = false;
        const std::vector<BackgroundSave*> all = owners();
        for (BackgroundSave* owner : all) {
            // An outcome may have closed another owner meanwhile.
            const auto registered = [owner] { return std::ranges::find(owners(), owner) != owners().end(); };
            if (!registered() || !owner->isBusy())
                continue;
            owner->finish();
            // Its outcomes may have asked other owners for saves.
            again = again || !registered() || !owner->isBusy();
        }
    }
}

bool BackgroundSave::isWriting()
{
    return unfinishedSaves.load() > 0;
}

} // namespace tavlon

#include "BackgroundSave.moc"
