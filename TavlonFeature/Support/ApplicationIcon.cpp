/*
 * Asks the desktop theme for the icon first and hands over the built-in SVG resource as the
 * fallback.
 */
#include "Support/ApplicationIcon.h"

namespace tavlon {

QIcon applicationIcon()
{
    return QIcon::fromTheme(QLatin1String(applicationIconName),
        QIcon(QStringLiteral(":/tavlon/icons/") + QLatin1String(applicationIconName) + QStringLiteral(".svg")));
}

} // namespace tavlon
