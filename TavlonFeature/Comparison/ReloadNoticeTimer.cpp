/*
 * Keeps a shown-or-hidden flag that a single-shot timer clears, and reports its changes by signal.
 */
#include "Comparison/ReloadNoticeTimer.h"

namespace tavlon {

ReloadNoticeTimer::ReloadNoticeTimer(QObject* parent)
    : QObject(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { setShowing(false); });
}

void ReloadNoticeTimer::noteReload()
{
    timer_.start(duration_);
    setShowing(true);
}

void ReloadNoticeTimer::cancel()
{
    timer_.stop();
    setShowing(false);
}

void ReloadNoticeTimer::setShowing(bool showing)
{
    // A second reload while the notice shows restarts the timer but sends no second signal.
    if (showing == showing_)
        return;
    showing_ = showing;
    emit showingChanged(showing);
}

} // namespace tavlon
