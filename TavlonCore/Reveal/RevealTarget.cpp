/*
 * Ties a caption to a file or folder and derives its identity, names and folder texts from the
 * stored URL. The constructor normalizes the path once, and forPath goes through it too; the other
 * methods compute their results from the members on each call, with nothing cached.
 */
#include "Reveal/RevealTarget.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include "Reveal/FileReveal.h"
#include "Sessions/EditableFile.h"
#include "Sessions/FileURL.h"

namespace tavlon {

RevealTarget::RevealTarget(QString role, const QUrl& url, bool isDirectory)
    : role(std::move(role))
    , url(QUrl::fromLocalFile(standardizedPath(url.toLocalFile())))
    , isDirectory(isDirectory)
{
}

RevealTarget RevealTarget::forPath(QString role, const QString& path, bool isDirectory)
{
    return RevealTarget(std::move(role), QUrl::fromLocalFile(path), isDirectory);
}

QString RevealTarget::id() const
{
    return role + QChar(0x0001) + path();
}

QString RevealTarget::name() const
{
    return lastPathComponent(path());
}

bool RevealTarget::exists() const
{
    return QFileInfo::exists(path());
}

QUrl RevealTarget::folderURL() const
{
    // Relies on the caller's flag, not on the disk: "/a/b" gives "/a/b" for a folder and "/a" for
    // a file.
    if (isDirectory)
        return url;
    return QUrl::fromLocalFile(QFileInfo(path()).path());
}

bool RevealTarget::isTemporary() const
{
    return EditableFile::isThrowawayLocation(path());
}

QString RevealTarget::displayName() const
{
    return isTemporary() ? name() + QStringLiteral(" (temporary copy)") : name();
}

QString RevealTarget::folderDisplayPath() const
{
    return FileReveal::abbreviatingWithTilde(folderURL().toLocalFile());
}

// The home folder is abbreviated first, so its full path does not use up the 52 characters.
QString RevealTarget::shortFolderPath() const
{
    return FileReveal::shortenedPath(folderDisplayPath(), 52);
}

// Covers the same three members as the defaulted comparison, so equal targets hash alike under one
// seed.
size_t qHash(const RevealTarget& target, size_t hashSeed)
{
    return qHashMulti(hashSeed, target.role, target.url, target.isDirectory);
}

} // namespace tavlon
