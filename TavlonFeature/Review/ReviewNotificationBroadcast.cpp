/*
 * Passes each opened notification to the connected slots through one process-wide object, made on
 * first use.
 */
#include "Review/ReviewNotificationBroadcast.h"

namespace tavlon {

ReviewNotificationBroadcast& ReviewNotificationBroadcast::shared()
{
    static ReviewNotificationBroadcast broadcast;
    return broadcast;
}

void ReviewNotificationBroadcast::post(const std::optional<QUuid>& session, const std::optional<QString>& path)
{
    emit opened(session, path);
}

} // namespace tavlon
