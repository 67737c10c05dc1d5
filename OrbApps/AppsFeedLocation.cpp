/*
 * Reads the environment afresh on each call; a relative or malformed value yields the fallback.
 */
#include "AppsFeedLocation.h"

#include <QtCore/QtGlobal>

namespace orb {

QUrl appsFeedUrl(const QUrl& fallback)
{
    const QUrl configured(qEnvironmentVariable("ORB_APPS_FEED_URL"), QUrl::StrictMode);
    return configured.isValid() && !configured.scheme().isEmpty() ? configured : fallback;
}

} // namespace orb
