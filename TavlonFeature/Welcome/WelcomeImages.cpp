/*
 * Supplies the welcome screen's pictures from the application's resources, with fallbacks for the
 * logo.
 */
#include "Welcome/WelcomeImages.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>

#include "Chrome/SymbolIcon.h"

namespace tavlon::WelcomeImages {

QString backdropPath()
{
    return QStringLiteral(":/tavlon/welcome/WelcomeBackdrop.png");
}

QString logoPath()
{
    return QStringLiteral(":/tavlon/welcome/TavlonLogo.png");
}

const QImage& backdrop()
{
    static const QImage image(backdropPath());
    return image;
}

QIcon logoFrom(const QImage& resource, const QIcon& windowIcon)
{
    if (!resource.isNull())
        return QIcon(QPixmap::fromImage(resource));
    if (!windowIcon.isNull())
        return windowIcon;
    return symbolIcon(QStringLiteral("square.on.square.dashed"));
}

const QIcon& logo()
{
    // Runs once, on the first call: that call has to come after the QGuiApplication exists and its
    // window icon is set, as a later icon is not picked up.
    static const QIcon icon = logoFrom(QImage(logoPath()), QGuiApplication::windowIcon());
    return icon;
}

} // namespace tavlon::WelcomeImages
