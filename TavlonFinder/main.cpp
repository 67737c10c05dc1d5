// Called by a file manager's "Compare with Tavlon" action with the selected items after "--".
// With exactly two, it starts the Tavlon beside it with "tavlon://compare?a=…&b=…"; a running
// Tavlon receives the link through its single-instance hand-off.
#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>

#include "Launch/CompareURL.h"

#include <cstdio>

namespace {

Q_LOGGING_CATEGORY(menuLog, "dev.hollowmere.tavlon.FinderSync")

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const qsizetype separator = arguments.indexOf(QStringLiteral("--"));
    const QStringList paths = separator < 0 ? QStringList() : arguments.mid(separator + 1);
    qCInfo(menuLog).noquote() << QStringLiteral("selection=%1").arg(paths.size());
    if (separator != 0 || paths.size() != 2) {
        std::fputs("usage: tavlon-finder -- PATH PATH\nCompares exactly two files or folders in Tavlon.\n", stderr);
        return 64;
    }
    const QString application = QCoreApplication::applicationDirPath() + QStringLiteral("/Tavlon");
    const QFileInfo info(application);
    if (!info.isFile() || !info.isExecutable()) {
        qCCritical(menuLog).noquote() << "Could not locate Tavlon beside the file-manager helper";
        return 1;
    }
    const QUrl url = tavlon::compareURL(paths[0], paths[1]);
    if (!QProcess::startDetached(application, { url.toString(QUrl::FullyEncoded) }, QString(), nullptr)) {
        qCCritical(menuLog).noquote() << QStringLiteral("Opening Tavlon failed: could not start %1").arg(application);
        return 1;
    }
    return 0;
}
