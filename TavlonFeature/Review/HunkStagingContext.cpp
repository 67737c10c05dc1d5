/*
 * Reads one file's unstaged and staged hunks through GitWriter on a pool thread, keeps them on the
 * main thread, and writes single hunks into the index or back out. Staging and unstaging share one
 * write path, which starts a new load after each success. The member lookups search the stored
 * lists, so they answer from the last load that was delivered.
 */
#include "Review/HunkStagingContext.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include "Comparison/ComparisonBarRules.h"
#include "Comparison/StagedHunkLookup.h"
#include "Git/GitWriter.h"
#include "Support/Log.h"
#include "Support/WorkPool.h"

namespace tavlon {

HunkStagingContext::HunkStagingContext(QString repository, QString path, std::optional<StagingState> staging,
    std::function<void()> onWrite, std::function<void(const QString& message)> onError, ProcessRunner& runner,
    QObject* parent)
    : HunkStagingSource(parent)
    , repository_(std::move(repository))
    , path_(std::move(path))
    , staging_(staging)
    , onWrite_(std::move(onWrite))
    , onError_(std::move(onError))
    , runner_(&runner)
{
}

void HunkStagingContext::load(std::function<void()> done)
{
    // The worker only carries this pointer along; it is tested on the main thread, since the
    // context may be gone by the time git has answered.
    QPointer<HunkStagingContext> self(this);
    // Repository, path and runner are copied into the job, so it never reads the context's
    // members. The runner is a bare pointer and must outlive the job.
    workPool()->start([self, repository = repository_, path = path_, runner = runner_, done] {
        const GitWriter writer(repository, *runner);
        const QList<GitHunk> unstaged = writer.hunks(path, false).value_or(QList<GitHunk>());
        const QList<GitHunk> staged = writer.hunks(path, true).value_or(QList<GitHunk>());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, unstaged, staged, done] {
                if (!self)
                    return;
                bool changed = false;
                if (self->unstagedHunks_ != unstaged) {
                    self->unstagedHunks_ = unstaged;
                    changed = true;
                }
                if (self->stagedHunks_ != staged) {
                    self->stagedHunks_ = staged;
                    changed = true;
                }
                // One signal covers both lists, and none is sent when git reports the same hunks
                // again; `done` runs in either case.
                if (changed)
                    emit self->hunksChanged();
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

std::optional<GitHunk> HunkStagingContext::hunk(const QList<GitHunk>& hunks, std::int64_t lower, std::int64_t upper)
{
    return ComparisonBar::stagingHunk(hunks, lower, upper);
}

std::optional<GitHunk> HunkStagingContext::unstagedHunk(std::int64_t lower, std::int64_t upper) const
{
    return hunk(unstagedHunks_, lower, upper);
}

std::optional<GitHunk> HunkStagingContext::stagedHunk(std::int64_t lower, std::int64_t upper) const
{
    return ComparisonBar::stagedHunkOnScreen(unstagedHunks_, stagedHunks_, lower, upper);
}

QString HunkStagingContext::typeChangeRefusal()
{
    return QStringLiteral("This file changed type (a file became a link, or the reverse): stage it as a whole "
                          "from the sidebar");
}

std::optional<QString> HunkStagingContext::hunkStagingRefusal() const
{
    return typeChange_ ? std::optional(typeChangeRefusal()) : std::nullopt;
}

void HunkStagingContext::stage(const GitHunk& hunk)
{
    write(hunk, false);
}

void HunkStagingContext::unstage(const GitHunk& hunk)
{
    write(hunk, true);
}

// `reverse` is false to stage and true to unstage. A failed write leaves the stored lists as they
// are.
void HunkStagingContext::write(const GitHunk& hunk, bool reverse)
{
    const auto written = GitWriter(repository_, *runner_).applyHunk(hunk, path_, reverse);
    if (!written) {
        const QString message = written.error().message();
        qCWarning(TAVLON_LOG("HunkStaging")).noquote() << "Hunk write failed:" << message;
        if (onError_)
            onError_(message);
        return;
    }
    // This only starts the read, so the stored lists still hold the hunks from before the write
    // when onWrite_ is called.
    load();
    if (onWrite_)
        onWrite_();
}

} // namespace tavlon
