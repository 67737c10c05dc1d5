#include "Jobs/MergeInputStore.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "Sessions/DifftoolTemporary.h"
#include "Jobs/JobTicket.h"
#include "Support/ApplicationFolders.h"
#include "Support/Log.h"

namespace tavlon {

namespace {

const char* const logName = "MergeInputStore";

constexpr QFileDevice::Permissions privateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates the role folder of a job with its missing parents. The folders hold copies of the
// user's files, so they are made private to the user.
bool makePrivateFolders(const QStringList& folders)
{
    // Missing folders are made 0700 from the start, the cache folder above them included.
    if (!ApplicationFolders::makePrivatePath(folders.last()))
        return false;
    for (const QString& folder : folders)
        QFile::setPermissions(folder, privateFolder);
    return true;
}

// Removes a file, a link (never what it points to) or a folder with everything inside.
bool removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

} // namespace

MergeInputStore::MergeInputStore(const std::optional<QString>& root)
    : baseDirectory_(root ? QDir(*root).filePath(QStringLiteral("MergeInputs"))
                          : ApplicationFolders::caches(QStringLiteral("MergeInputs")))
{
}

const MergeInputStore& MergeInputStore::shared()
{
    static const MergeInputStore store;
    return store;
}

QString MergeInputStore::jobDirectory(const QUuid& jobID) const
{
    return QDir(baseDirectory_).filePath(JobTicket::idString(jobID));
}

QString MergeInputStore::stageInputs(const QString& input, const QString& role, const QUuid& jobID) const
{
    if (!isDifftoolTemporary(input))
        return input;
    const QFileInfo info(input);
    if (!info.exists())
        return input;
    if (info.size() > maximumCopyBytes)
        return input;

    const QString folder = QDir(jobDirectory(jobID)).filePath(role);
    const QString copy = QDir(folder).filePath(info.fileName());
    QString failure;
    if (!makePrivateFolders({ baseDirectory_, jobDirectory(jobID), folder })) {
        failure = QStringLiteral("The folder %1 could not be created.").arg(folder);
    } else {
        removeEntry(copy);
        QFile source(input);
        if (source.copy(copy)) {
            // A copy keeps the mode of git's file; the copy of the user's text is the user's alone.
            QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return copy;
        }
        failure = source.errorString();
    }
    qCCritical(TAVLON_LOG(logName)).noquote()
        << QStringLiteral("Could not copy the %1 input; reading it in place: %2").arg(role, failure);
    return input;
}

std::array<QString, 3> MergeInputStore::stageInputs(
    const QString& base, const QString& local, const QString& remote, const QUuid& jobID) const
{
    const QString stagedBase = stageInputs(base, QStringLiteral("base"), jobID);
    const QString stagedLocal = stageInputs(local, QStringLiteral("local"), jobID);
    const QString stagedRemote = stageInputs(remote, QStringLiteral("remote"), jobID);
    return { stagedBase, stagedLocal, stagedRemote };
}

void MergeInputStore::discard(const QUuid& jobID) const
{
    const QString folder = jobDirectory(jobID);
    if (QFileInfo(folder).exists() || QFileInfo(folder).isSymLink())
        removeEntry(folder);
}

int MergeInputStore::sweepStale(qint64 ageSeconds, const QDateTime& now) const
{
    const QDir base(baseDirectory_);
    if (!base.exists())
        return 0;
    // Only a folder of ours is swept: a link standing for it (or another user's folder) would have
    // the sweep remove every old file of the folder it leads to.
    if (!ApplicationFolders::isOwnFolder(baseDirectory_)) {
        qCWarning(TAVLON_LOG(logName)).noquote()
            << QStringLiteral("Did not sweep %1: it is not a folder of this user").arg(baseDirectory_);
        return 0;
    }
    const QDateTime cutOff = now.addSecs(-ageSeconds);
    int removed = 0;
    const QFileInfoList entries
        = base.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || !(modified < cutOff))
            continue;
        removeEntry(entry.filePath());
        ++removed;
    }
    if (removed > 0)
        qCInfo(TAVLON_LOG(logName)).noquote()
            << QStringLiteral("Swept %1 stale merge-input director(ies)").arg(removed);
    return removed;
}

} // namespace tavlon
