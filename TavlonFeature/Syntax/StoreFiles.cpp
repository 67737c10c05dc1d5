/*
 * Picks free names, creates folders and reads and writes whole files, handing failures back as
 * text in std::expected. A download passes through DownloadedFile::write, which checks the name,
 * makes a fresh folder and stores the bytes there with writeNewFile; that folder lives exactly as
 * long as the value that owns it. FolderWatch sends both watcher signals through noticed into one
 * single-shot timer, and when the timer runs out the watch is set up again before the callback
 * runs.
 */
#include "Syntax/StoreFiles.h"

#include "Support/ApplicationFolders.h"
#include "Support/AtomicFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tavlon::StoreFiles {

QString uniqueDestination(const QString& fileName, const QString& folder)
{
    const QString first = QDir(folder).filePath(fileName);
    // exists() follows links and is false for one whose target is gone, so the link test is what
    // makes such a name count as taken.
    if (!QFileInfo::exists(first) && !QFileInfo(first).isSymLink())
        return first;
    // Only the last extension comes off: "a.tar.gz" numbers as "a.tar 2.gz".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot at position 0 starts a hidden name, not an extension: ".json" is numbered ".json 2". A
    // name ending in a dot has an empty extension and loses the dot, so "a." becomes "a 2".
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? fileName.left(dot) : fileName;
    const QString extension = hasExtension ? fileName.mid(dot + 1) : QString();
    for (int n = 2; n <= 999; ++n) {
        QString name = base + u' ' + QString::number(n);
        if (!extension.isEmpty())
            name += u'.' + extension;
        const QString candidate = QDir(folder).filePath(name);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
    return first;
}

bool isSafeFileName(const QString& fileName)
{
    return !fileName.isEmpty() && fileName != u"." && fileName != u".." && !fileName.contains(u'/')
        && !fileName.contains(QChar(0));
}

std::expected<void, QString> makeFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return {};
    const QString parent = QFileInfo(path).absolutePath();
    // Missing parents get the default permissions; only the last folder is made with mode 0700
    // below.
    if (!QDir().mkpath(parent))
        return std::unexpected(QStringLiteral("The folder “%1” couldn't be created.").arg(parent));
    // EEXIST is let through because someone else may have made the path since the first test. The
    // isDir test that follows tells a folder from a file of that name.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    if (!QFileInfo(path).isDir())
        return std::unexpected(QStringLiteral("“%1” isn't a folder.").arg(path));
    return {};
}

std::expected<void, QString> writeNewFile(const QString& path, const QByteArray& bytes)
{
    return writeNewFileAtomically(path, bytes);
}

std::expected<QByteArray, QString> readRegularFile(const QString& path, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::unexpected(QStringLiteral("“%1” isn't a file.").arg(info.fileName()));
    if (info.size() > limit)
        return std::unexpected(QStringLiteral("“%1” is too large.").arg(info.fileName()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    // The file may have grown since its size was taken, so one byte past the limit is asked for:
    // with a limit of 10, getting 11 bytes proves it is too large, and no more than that is ever
    // held.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return std::unexpected(QStringLiteral("“%1” is too large.").arg(info.fileName()));
    return bytes;
}

DownloadedFile::DownloadedFile(QString folder, QString path)
    : folder_(std::move(folder))
    , path_(std::move(path))
{
}

// Exchanging empties the source, so its destructor removes nothing and exactly one value owns the
// folder.
DownloadedFile::DownloadedFile(DownloadedFile&& other) noexcept
    : folder_(std::exchange(other.folder_, QString()))
    , path_(std::exchange(other.path_, QString()))
{
}

DownloadedFile::~DownloadedFile()
{
    // An empty folder_ marks a moved-from value. The test matters because QDir of an empty path
    // means the working directory.
    if (!folder_.isEmpty())
        QDir(folder_).removeRecursively();
}

std::expected<DownloadedFile, QString> DownloadedFile::write(const QByteArray& bytes, const QString& fileName)
{
    if (!isSafeFileName(fileName))
        return std::unexpected(QStringLiteral("The file name “%1” can't be used.").arg(fileName));
    const auto privateFolder = ApplicationFolders::privateTemporaryDirectory();
    if (!privateFolder)
        return std::unexpected(privateFolder.error());
    const QString folder
        = QDir(*privateFolder)
              .filePath(QStringLiteral("download-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Unlike in makeFolder, an existing folder is an error here: the destructor deletes everything
    // inside, so the folder must be new.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    // The owner exists before the write, so a failed write removes the folder on the way out.
    DownloadedFile file(folder, QDir(folder).filePath(fileName));
    if (auto written = writeNewFile(file.path(), bytes); !written)
        return std::unexpected(written.error());
    return file;
}

FolderWatch::FolderWatch(QString folder, std::function<void()> changed, QObject* parent)
    : QObject(parent)
    , folder_(std::move(folder))
    , changed_(std::move(changed))
{
    settle_.setSingleShot(true);
    settle_.setInterval(settleMilliseconds);
    // The watch is renewed first, so a change made while the callback runs is noticed too. Renewal
    // is needed each time because the watcher drops deleted files and doesn't know new ones.
    connect(&settle_, &QTimer::timeout, this, [this] {
        arm();
        if (changed_)
            changed_();
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::noticed);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FolderWatch::noticed);
    arm();
}

void FolderWatch::arm()
{
    if (const QStringList watched = watcher_.files() + watcher_.directories(); !watched.isEmpty())
        watcher_.removePaths(watched);
    const QFileInfo folder(folder_);
    // Only the direct parent stands in for a missing folder. Once the folder appears, the parent's
    // signal starts the timer, whose arm() moves the watch onto the folder itself.
    if (!folder.isDir()) {
        if (const QString parent = folder.absolutePath(); QFileInfo(parent).isDir())
            watcher_.addPath(parent);
        return;
    }
    QStringList paths { folder_ };
    // Writes into a file already there (a copy still going on, an edit) show only on the file.
    for (const QFileInfo& file : QDir(folder_).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort))
        paths.append(file.absoluteFilePath());
    watcher_.addPaths(paths);
}

void FolderWatch::noticed(const QString& path)
{
    // The parent changes for many reasons; only the folder's appearing counts.
    if (path != folder_ && !path.startsWith(folder_ + u'/') && !QFileInfo(folder_).isDir())
        return;
    // Starting a running timer restarts it: signals at 0, 100 and 200 ms give one callback at
    // about 500 ms.
    settle_.start();
}

} // namespace tavlon::StoreFiles
