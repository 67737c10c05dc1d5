#include "Sessions/ScratchComparison.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUuid>

#include <sys/stat.h>

#include "Sessions/FileTreeCopy.h"
#include "Sessions/FileURL.h"
#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"
#include "Support/Log.h"

namespace tavlon::ScratchComparison {

namespace {

QString parentPath(const QString& path)
{
    const QString standardized = standardizedPath(path);
    const qsizetype slash = standardized.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : standardized.left(slash);
}

// Modification time of the entry itself (a link is not followed), in milliseconds since the
// epoch; the most distant past when it cannot be read.
qint64 modificationMilliseconds(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::numeric_limits<qint64>::min();
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

} // namespace

QString directory()
{
    return ApplicationFolders::caches(QStringLiteral("Scratch"));
}

std::expected<ComparisonRequest, QString> make(
    const QString& left, const QString& right, const QString& scratchDirectory)
{
    const QString folder
        = scratchDirectory + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Pasted text can be anything the user copied: keep it to the user, folders above included.
    if (auto made = ApplicationFolders::ensurePrivateFolder(folder); !made)
        return std::unexpected(made.error());

    const QString leftFile = folder + QStringLiteral("/left.txt");
    const QString rightFile = folder + QStringLiteral("/right.txt");
    if (auto written = writeFileAtomically(leftFile, left.toUtf8()); !written)
        return std::unexpected(written.error());
    if (auto written = writeFileAtomically(rightFile, right.toUtf8()); !written)
        return std::unexpected(written.error());
    return ComparisonRequest::fileDiff(leftFile, rightFile);
}

const ComparisonLabels& labels()
{
    static const ComparisonLabels shared = ComparisonLabels::make(
        QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Untitled Comparison"));
    return shared;
}

bool isScratchFile(const QString& path, const QString& scratchDirectory)
{
    const QString base = standardizedPath(scratchDirectory) + QLatin1Char('/');
    return standardizedPath(path).startsWith(base) || resolvedPath(path).startsWith(base);
}

void purge(const std::optional<QString>& root, const QDateTime& now, const QSet<QString>& keep, qint64 maxAgeSeconds)
{
    QSet<QString> keptFolders;
    for (const QString& file : keep)
        keptFolders.insert(parentPath(file));

    const QString rootPath = root.value_or(directory());
    const QDir folder(rootPath);
    if (!folder.exists())
        return;
    // Only a folder of ours is swept: a link standing for it (or another user's folder) would have
    // the sweep remove every old entry of the folder it leads to.
    if (!ApplicationFolders::isOwnFolder(rootPath)) {
        qCWarning(TAVLON_LOG("Scratch")).noquote()
            << QStringLiteral("Did not sweep %1: it is not a folder of this user").arg(rootPath);
        return;
    }
    // Hidden entries are not listed, so they are never removed.
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    const qint64 nowMilliseconds = now.toMSecsSinceEpoch();
    for (const QString& name : names) {
        const QString path = standardizedPath(folder.absoluteFilePath(name));
        if (keptFolders.contains(path))
            continue;
        const qint64 modified = modificationMilliseconds(path);
        const bool old
            = modified == std::numeric_limits<qint64>::min() || nowMilliseconds - modified > maxAgeSeconds * 1000;
        if (old)
            removeItemTree(path);
    }
}

bool isScratch(const ComparisonRequest& request, const QString& scratchDirectory)
{
    const auto* files = request.as<ComparisonRequest::FileDiff>();
    return files && isScratchFile(files->left, scratchDirectory) && isScratchFile(files->right, scratchDirectory);
}

bool involvesScratch(const ComparisonRequest& request, const QString& scratchDirectory)
{
    const auto* files = request.as<ComparisonRequest::FileDiff>();
    return files && (isScratchFile(files->left, scratchDirectory) || isScratchFile(files->right, scratchDirectory));
}

} // namespace tavlon::ScratchComparison
