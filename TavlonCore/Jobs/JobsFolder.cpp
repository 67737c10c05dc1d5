/*
 * Names the default jobs folder and readies a given one, putting any failure's reason into a
 * jobs-specific message.
 */
#include "Jobs/JobsFolder.h"

#include "Support/ApplicationFolders.h"

namespace tavlon {

std::expected<QString, QString> ensureJobsFolder(const QString& path)
{
    if (auto made = ApplicationFolders::ensurePrivateFolder(path); !made)
        return std::unexpected(QStringLiteral("The jobs folder cannot be used: %1").arg(made.error()));
    // The path exactly as passed in, not resolved or made absolute.
    return path;
}

QString defaultJobsFolder()
{
    return ApplicationFolders::applicationSupport(QStringLiteral("Jobs"));
}

} // namespace tavlon
