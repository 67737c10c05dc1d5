#include "Comparison/SideFileWriter.h"

#include <QtCore/QSaveFile>

namespace tavlon {

std::expected<void, QString> writeSideFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile follows a final symbolic link, names its temporary file uniquely beside the
    // target (never clobbering a file of the user's), copies the target's permissions, syncs the
    // data and renames it into place on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return std::unexpected(error);
    }
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

} // namespace tavlon
