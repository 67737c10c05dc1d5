#include "Sessions/BackgroundSave.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QRunnable>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtCore/QWaitCondition>

#include <utility>

#include "Support/AtomicFile.h"
#include "Support/MemoryRelease.h"

namespace tavlon {

namespace {

// One thread: two saves of the same file (two comparisons of it, a merge and a comparison) are
// written one after the other, in the order they were asked for, and a save never waits behind a
// long load in the shared pool.
QThreadPool& savePool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setObjectName(QStringLiteral("tavlon.saves"));
        return made;
    }();
    return *pool;
}

} // namespace

struct BackgroundSave::Job {
    SaveWork work;
    std::function<void(SaveOutcome)> finished;
    // Cleared once the outcome was delivered or the owner went.
    BackgroundSave* owner = nullptr;
    // The queued run, until the save thread takes it (or `finish` takes it back to run it itself).
    QRunnable* runnable = nullptr;
    QMutex mutex;
    QWaitCondition ended;
    bool done = false;
    SaveOutcome outcome;

    void run()
    {
        SaveOutcome result = perform(work);
        // What the work froze (a document, the texts of the inputs) is let go before anyone hears of
        // the outcome: the pane that shares it may copy it at its next edit otherwise.
        work = SaveWork {};
        QMutexLocker lock(&mutex);
        outcome = std::move(result);
        done = true;
        ended.wakeAll();
    }
};

BackgroundSave::~BackgroundSave()
{
    if (!current_)
        return;
    // The work reads what its owner froze for it: it ends before the owner's members go. It is
    // written all the same; no one hears of it.
    const std::shared_ptr<Job> job = std::exchange(current_, nullptr);
    job->owner = nullptr;
    waitFor(job);
}

void BackgroundSave::waitFor(const std::shared_ptr<Job>& job)
{
    QRunnable* taken = nullptr;
    {
        QMutexLocker lock(&job->mutex);
        // Not started yet: run here rather than wait behind the saves queued before it.
        if (!job->done && job->runnable && savePool().tryTake(job->runnable))
            taken = std::exchange(job->runnable, nullptr);
    }
    if (taken) {
        delete taken;
        job->run();
        return;
    }
    QMutexLocker lock(&job->mutex);
    while (!job->done)
        job->ended.wait(&job->mutex);
}

SaveOutcome BackgroundSave::perform(SaveWork& work)
{
    SaveOutcome outcome;
    std::expected<SaveBytes, TextEncodeError> bytes = work.bytes ? work.bytes() : SaveBytes();
    if (!bytes) {
        outcome.kind = SaveOutcome::Kind::notEncodable;
        outcome.encodeError = std::move(bytes.error());
        return outcome;
    }
    // As late as it can be: another program's write between the save's start and now is not lost.
    if (work.expected) {
        const FileSnapshot now(QUrl::fromLocalFile(work.path));
        if (now != *work.expected && !(work.writesMissingFile && !now.exists)) {
            outcome.kind = SaveOutcome::Kind::changedOnDisk;
            return outcome;
        }
    }
    const QByteArrayView view = std::visit(
        [](const auto& held) { return QByteArrayView(held.data(), static_cast<qsizetype>(held.size())); }, *bytes);
    const std::expected<void, QString> written = writeUserFileAtomically(work.path, view);
    if (!written) {
        outcome.error = written.error();
        return outcome;
    }
    outcome.kind = SaveOutcome::Kind::written;
    outcome.byteCount = view.size();
    outcome.written = FileSnapshot(QUrl::fromLocalFile(work.path));
    return outcome;
}

void BackgroundSave::start(SaveWork work, std::function<void(SaveOutcome)> finished)
{
    finish();
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->finished = std::move(finished);
    job->owner = this;
    current_ = job;
    std::weak_ptr<Job> weak = job;
    job->runnable = QRunnable::create([weak] {
        const FreeingWork freeing;
        const std::shared_ptr<Job> running = weak.lock();
        if (!running)
            return;
        {
            QMutexLocker lock(&running->mutex);
            running->runnable = nullptr;
        }
        running->run();
        // Posted to the application object, which outlives every owner; whether the owner still
        // wants it is decided on the main thread.
        if (QObject* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [running] { deliver(running); }, Qt::QueuedConnection);
    });
    savePool().start(job->runnable);
}

void BackgroundSave::finish()
{
    if (!current_)
        return;
    const std::shared_ptr<Job> job = current_;
    waitFor(job);
    deliver(job);
}

void BackgroundSave::deliver(const std::shared_ptr<Job>& job)
{
    BackgroundSave* owner = std::exchange(job->owner, nullptr);
    if (!owner)
        return;
    // The owner is told once; from now on it may start the next save.
    if (owner->current_ == job)
        owner->current_.reset();
    std::function<void(SaveOutcome)> finished = std::move(job->finished);
    SaveOutcome outcome;
    {
        QMutexLocker lock(&job->mutex);
        outcome = std::move(job->outcome);
    }
    if (finished)
        finished(std::move(outcome));
}

} // namespace tavlon
