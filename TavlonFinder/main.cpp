// Called by a file manager's context-menu entry with the selected paths. With exactly two,
// it opens "tavlon://compare?a=…&b=…", which the desktop entry routes to Tavlon.
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList paths = app.arguments().mid(1);
    if (paths.size() != 2) {
        std::fputs("usage: tavlon-finder PATH PATH\nCompares exactly two files or folders in Tavlon.\n", stderr);
        return 64;
    }
    QUrl url;
    url.setScheme(QStringLiteral("tavlon"));
    url.setHost(QStringLiteral("compare"));
    // Every character outside the unreserved set is percent-encoded, so '&', '=', '+' and '#'
    // in a path cannot change the query's meaning.
    const auto encoded = [](const QString& path) {
        return QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath()));
    };
    url.setQuery(QStringLiteral("a=%1&b=%2").arg(encoded(paths[0]), encoded(paths[1])), QUrl::StrictMode);
    return QDesktopServices::openUrl(url) ? 0 : 1;
}
