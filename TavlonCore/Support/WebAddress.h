#pragma once

#include <QtCore/QUrl>

namespace tavlon {

// Whether an address from outside (a feed, a catalog, a pasted link) is one the browser may be
// given: http or https with a host — never a local file or a custom scheme.
inline bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && !url.host().isEmpty();
}

} // namespace tavlon
