#pragma once

#include <QtCore/QUrl>

namespace orb {

// The apps feed's address: "ORB_APPS_FEED_URL" when set to a valid URL, otherwise `fallback`.
QUrl appsFeedUrl(const QUrl& fallback);

} // namespace orb
