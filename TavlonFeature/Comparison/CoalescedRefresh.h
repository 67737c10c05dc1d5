#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

namespace tavlon {

// Schedules `refresh` once on the next event-loop turn, however often it is asked for before then.
// `scheduled` is the owner's flag: set here, cleared by the owner's refresh (a refresh that ran
// early clears it, and the queued turn then does nothing). The queued call dies with `owner`.
template <typename Refresh> void scheduleCoalescedRefresh(QObject* owner, bool& scheduled, Refresh refresh)
{
    if (scheduled)
        return;
    scheduled = true;
    QTimer::singleShot(0, owner, [&scheduled, refresh] {
        if (scheduled)
            refresh();
    });
}

} // namespace tavlon
