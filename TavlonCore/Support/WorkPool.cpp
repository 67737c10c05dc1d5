/*
 * Creates one process-wide pool on first use and drains it, then Qt's global pool, against a
 * shared deadline.
 */
#include "Support/WorkPool.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThreadPool>

#include <algorithm>

namespace tavlon {

namespace {
Q_GLOBAL_STATIC(QThreadPool, pool)
} // namespace

QThreadPool* workPool()
{
    return pool();
}

bool waitForBackgroundPools(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(milliseconds));
    // Evaluated anew for each pool: of 1000 ms, 300 spent on the first leave 700 for the second.
    const auto left = [&deadline] {
        return deadline.isForever() ? -1 : int(std::max<qint64>(deadline.remainingTime(), 0));
    };
    QThreadPool* ours = workPool();
    if (ours && !ours->waitForDone(left()))
        return false;
    return QThreadPool::globalInstance()->waitForDone(left());
}

} // namespace tavlon
