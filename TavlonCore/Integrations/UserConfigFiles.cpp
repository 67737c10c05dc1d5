#include "Integrations/UserConfigFiles.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>

#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"

namespace tavlon {

namespace {

// The mode the umask gives a new file, less the write bit of others: these files are run or read
// as the user's own commands (a start-up file, an action's command line), so one that anyone may
// change would run anyone's code as the user. The umask is read from /proc, as setting it to read
// it would change it for every thread for a moment.
mode_t newFileMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
                break;
            }
        }
    }
    return 0666 & ~mask & ~mode_t(S_IWOTH);
}

} // namespace

std::expected<void, QString> writeUserConfigFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo file(path);
    // A link leads where the user keeps the file; only a file of its own may need its folder.
    if (!file.isSymLink()) {
        if (auto made = ApplicationFolders::makePrivatePath(file.absolutePath()); !made)
            return std::unexpected(QStringLiteral("Could not write %1: %2").arg(path, made.error()));
        if (!file.exists()) {
            // A new file is made at its final mode, never for a moment at one that others may write.
            if (auto written = writeFileAtomically(path, bytes, newFileMode()); !written)
                return std::unexpected(written.error()); // "Could not write <path>: <reason>"
            return {};
        }
    }
    if (auto written = writeUserFileAtomically(path, bytes); !written)
        return std::unexpected(QStringLiteral("Could not write %1: %2").arg(path, written.error()));
    return {};
}

void removeUserConfigFile(const QString& path, const QByteArray& remaining)
{
    if (QFileInfo(path).isSymLink())
        (void)writeUserFileAtomically(path, remaining);
    else
        QFile::remove(path);
}

} // namespace tavlon
