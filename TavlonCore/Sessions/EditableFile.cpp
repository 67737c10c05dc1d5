/*
 * Decides whether a side of a comparison may be edited and words the reason when it may not.
 * check() runs from the cheapest rule to the most specific: origin, location, existence, kind of
 * item, write permission. The first rule that fails gives the refusal, and an empty result means
 * the file may be edited.
 */
#include "Sessions/EditableFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "Sessions/FileURL.h"
#include "Sessions/ScratchComparison.h"
#include "Support/ApplicationFolders.h"

namespace tavlon::EditableFile {

namespace {

// Both spellings are kept because isThrowawayLocation() compares plain text, and a folder reached
// through a symbolic link can be named either way.
void appendBothForms(QStringList& roots, const QString& folder)
{
    roots.append(standardizedPath(folder));
    roots.append(resolvedPath(folder));
}

bool mayWrite(const QByteArray& native, const struct stat& info)
{
    if (::access(native.constData(), W_OK) != 0)
        return false;
    // access() always grants root; a file without any write permission still reads as
    // read-only then, as an editor would show it.
    return ::geteuid() != 0 || (info.st_mode & 0222) != 0;
}

} // namespace

QString Refusal::message() const
{
    switch (kind) {
    case Kind::origin:
        switch (origin) {
        case SideOrigin::userNamed:
            return QStringLiteral("Tavlon can't write to this file.");
        case SideOrigin::materialized:
            return QStringLiteral(
                "This side is a copy git made \u2014 editing it would write to a file that is about to be deleted.");
        case SideOrigin::snapshot:
            return QStringLiteral(
                "This side is the \u201Cbefore\u201D snapshot the review is built on, so Tavlon leaves it alone.");
        case SideOrigin::placeholder:
            return QStringLiteral("There is no file on this side.");
        }
        break;
    case Kind::throwawayLocation:
        return QStringLiteral("This file is in a temporary location, so an edit wouldn't last.");
    case Kind::missing:
        return QStringLiteral("There is no file on this side.");
    case Kind::notARegularFile:
        return QStringLiteral("This isn't a regular file.");
    case Kind::notWritable:
        return QStringLiteral("This file is read-only.");
    }
    // Reached only when kind or origin holds a value outside its enumerators; the text is then
    // empty.
    return {};
}

size_t qHash(const Refusal& refusal, size_t hashSeed)
{
    return qHashMulti(hashSeed, static_cast<int>(refusal.kind), static_cast<int>(refusal.origin));
}

std::optional<Refusal> check(const QString& path, SideOrigin origin)
{
    // Sides the user did not name are refused before the disk is touched.
    if (origin != SideOrigin::userNamed)
        return Refusal::byOrigin(origin);
    // The scratch files Tavlon makes for pasted and typed text are meant to be edited, wherever the
    // cache folder lies (a cache under /tmp, on a tmpfs, is common).
    if (isThrowawayLocation(path) && !ScratchComparison::isScratchFile(path))
        return Refusal::of(Refusal::Kind::throwawayLocation);

    const QFileInfo followed(path); // follows symbolic links
    if (!followed.exists())
        return Refusal::of(Refusal::Kind::missing);
    if (followed.isDir())
        return Refusal::of(Refusal::Kind::notARegularFile);

    // The item itself, a final symbolic link not followed. When it cannot be read the rule is skipped.
    const QByteArray native = QFile::encodeName(path);
    struct stat itself { };
    // lstat() describes the link itself, so a symbolic link to a writable regular file is refused
    // here, although the checks above followed it and passed.
    if (::lstat(native.constData(), &itself) == 0 && !S_ISREG(itself.st_mode))
        return Refusal::of(Refusal::Kind::notARegularFile);

    struct stat target { };
    // A file that disappeared since the checks above makes stat() fail and is reported as
    // read-only.
    if (::stat(native.constData(), &target) != 0 || !mayWrite(native, target))
        return Refusal::of(Refusal::Kind::notWritable);
    return std::nullopt;
}

bool isThrowawayLocation(const QString& path)
{
    QStringList candidates { standardizedPath(path) };
    const QString resolved = resolvedPath(path);
    if (resolved != candidates.first())
        candidates.append(resolved);
    const QStringList roots = throwawayRoots();
    for (const QString& root : roots) {
        // The added "/" lets "/tmp" match "/tmp/a" but not "/tmpfile" or the folder itself. The
        // root folder already ends in one, and "//" would match no ordinary path.
        const QString inside = root == QLatin1String("/") ? root : root + QLatin1Char('/');
        for (const QString& candidate : candidates) {
            if (candidate.startsWith(inside))
                return true;
        }
    }
    return false;
}

QStringList throwawayRoots()
{
    QStringList roots {
        QStringLiteral("/private/var/folders"),
        QStringLiteral("/var/folders"),
        QStringLiteral("/private/tmp"),
        QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),
    };
    // These folders are asked for at each call, so the list follows a changed temporary folder
    // setting.
    appendBothForms(roots, QDir::tempPath());
    appendBothForms(roots, ApplicationFolders::applicationSupport());
    return roots;
}

} // namespace tavlon::EditableFile
