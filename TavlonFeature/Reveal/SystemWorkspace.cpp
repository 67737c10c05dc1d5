/*
 * Turns desktop requests into calls on Qt and the session's D-Bus, keeping no state of its own
 * between them. Starting programs, opening URLs and finding executables answer through the return
 * value. Showing items in the file manager answers through a callback instead, since the reply
 * comes from another process.
 */
#include "Reveal/SystemWorkspace.h"

#include <QtCore/QLocale>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtGui/QDesktopServices>

namespace tavlon {

bool SystemWorkspace::startDetached(
    const QString& program, const QStringList& arguments, const QString& workingDirectory, QString* error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    // The child can outlive this application, so its three standard streams are tied to the null
    // device instead of the ones it would inherit.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (process.startDetached())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(program, process.errorString());
    return false;
}

bool SystemWorkspace::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void SystemWorkspace::showItems(const QList<QUrl>& items, std::function<void(bool shown)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, done runs before this function returns; otherwise it runs later from
    // the event loop. Callers must cope with both.
    if (!bus.isConnected()) {
        done(false);
        return;
    }
    QStringList uris;
    for (const QUrl& item : items)
        uris.append(QString::fromUtf8(item.toEncoded()));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // A call unanswered after 5000 ms also finishes, as an error, so done gets false. The watcher
    // is still emitting here, hence deleteLater.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [done = std::move(done)](QDBusPendingCallWatcher* finished) {
            const bool shown = !finished->isError();
            finished->deleteLater();
            done(shown);
        });
}

QString SystemWorkspace::findExecutable(const QString& name) const
{
    return QStandardPaths::findExecutable(name);
}

DesktopApplications SystemWorkspace::applications() const
{
    return DesktopApplications::scan(DesktopApplications::systemApplicationFolders(),
        DesktopApplications::systemAssociationFiles(), QLocale().name());
}

SystemWorkspace& SystemWorkspace::shared()
{
    static SystemWorkspace workspace;
    return workspace;
}

} // namespace tavlon
