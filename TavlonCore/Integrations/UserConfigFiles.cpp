#include "Integrations/UserConfigFiles.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"

namespace tavlon {

std::expected<void, QString> writeUserConfigFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo file(path);
    // A link leads where the user keeps the file; only a file of its own may need its folder.
    if (!file.isSymLink()) {
        if (auto made = ApplicationFolders::makePrivatePath(file.absolutePath()); !made)
            return std::unexpected(QStringLiteral("Could not write %1: %2").arg(path, made.error()));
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
