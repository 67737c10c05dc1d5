/*
 * Builds a catalog of desktop applications and file associations from disk and answers which
 * applications open a given type. A scan walks the folders and then the association files in the
 * order given, and in both the earlier source takes precedence. The system functions supply those
 * lists from the XDG environment variables, strongest first. Queries work on the scanned data,
 * except that looking up a path outside the catalog reads that file directly.
 */
#include "Reveal/DesktopApplications.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>

#include <algorithm>

namespace tavlon {

namespace {

// Reads the three association groups of one "mimeapps.list"; values already present (from
// an earlier, stronger file) come first.
void readAssociations(const QString& filePath, QMap<QString, QStringList>& defaults, QMap<QString, QStringList>& added,
    QMap<QString, QStringList>& removed)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Null outside the three known groups, which makes the lines there be skipped.
    QMap<QString, QStringList>* group = nullptr;
    // Reads at most 1 MiB of the file.
    for (const QString& rawLine : QString::fromUtf8(file.read(1 << 20)).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (line == QLatin1String("[Default Applications]"))
                group = &defaults;
            else if (line == QLatin1String("[Added Associations]"))
                group = &added;
            else if (line == QLatin1String("[Removed Associations]"))
                group = &removed;
            else
                group = nullptr;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!group || equals <= 0)
            continue;
        // The list may already hold identifiers from an earlier file; new ones go behind them, so
        // its front stays the strongest choice.
        QStringList& ids = (*group)[line.left(equals).trimmed()];
        for (const QString& id : line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Associations name desktop files ("org.gnome.gedit.desktop"); identifiers here
            // leave the suffix off.
            QString trimmed = id.trimmed();
            // `sizeof` counts the terminating zero, hence the 1 taken off: 8 characters are cut.
            if (trimmed.endsWith(QLatin1String(".desktop")))
                trimmed.chop(int(sizeof(".desktop") - 1));
            if (!trimmed.isEmpty() && !ids.contains(trimmed))
                ids.append(trimmed);
        }
    }
}

// Relative paths are ignored. The fallback applies when no absolute path remains, so also when the
// variable is unset.
QStringList xdgList(const char* variable, const QStringList& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    QStringList items;
    for (const QString& item : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(item))
            items.append(item);
    return items.isEmpty() ? fallback : items;
}

} // namespace

DesktopApplications DesktopApplications::scan(
    const QStringList& applicationFolders, const QStringList& associationFiles, const QString& localeName)
{
    DesktopApplications catalog;
    for (const QString& folder : applicationFolders) {
        const QString root = QDir::cleanPath(folder);
        QDirIterator it(root, { QStringLiteral("*.desktop") }, QDir::Files | QDir::Readable,
            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList paths;
        while (it.hasNext())
            paths.append(it.next());
        // The directory iterator promises no order. Sorting makes the catalog order repeatable,
        // and also which file wins when two in one folder give the same identifier, as
        // "a/b.desktop" and "a-b.desktop" do.
        paths.sort();
        for (const QString& path : paths) {
            // The identifier is the path below the folder with its slashes turned into hyphens:
            // "kde/foo.desktop" under the root becomes "kde-foo". The 1 added skips the slash
            // after the root.
            QString id = path.mid(root.size() + 1);
            id.chop(int(sizeof(".desktop") - 1));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (catalog.indexByID_.contains(id))
                continue; // an earlier folder's entry of that identifier wins, even a hidden one
            auto entry = DesktopEntry::read(path, id, localeName);
            if (!entry) {
                // A file that is not an application still hides the same identifier further down.
                catalog.indexByID_.insert(id, -1);
                continue;
            }
            // An entry whose program is gone (TryExec not found) is not offered, yet still hides
            // the same identifier further down.
            if (!entry->tryExec.isEmpty() && QStandardPaths::findExecutable(entry->tryExec).isEmpty()) {
                catalog.indexByID_.insert(id, -1);
                continue;
            }
            // The index is taken before the append, when the size is still the position that the
            // new entry will get.
            catalog.indexByID_.insert(id, catalog.entries_.size());
            catalog.entries_.append(*entry);
        }
    }
    for (const QString& file : associationFiles)
        readAssociations(file, catalog.defaults_, catalog.added_, catalog.removed_);
    return catalog;
}

// The user's own folder comes first, so that its entries win over those of the system folders in a
// scan.
QStringList DesktopApplications::systemApplicationFolders()
{
    QStringList folders;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    folders.append(home + QStringLiteral("/applications"));
    for (const QString& dir :
        xdgList("XDG_DATA_DIRS", { QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share") }))
        folders.append(dir + QStringLiteral("/applications"));
    return folders;
}

// Within each directory the files of the current desktops precede the general one: with
// XDG_CURRENT_DESKTOP set to "A:B" the order is "a-mimeapps.list", "b-mimeapps.list",
// "mimeapps.list". Configuration directories come before the applications folders.
QStringList DesktopApplications::systemAssociationFiles()
{
    QStringList desktops;
    for (const QString& desktop :
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops.append(desktop.toLower());
    const auto filesIn = [&](const QString& dir) {
        QStringList files;
        for (const QString& desktop : desktops)
            files.append(dir + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
        files.append(dir + QStringLiteral("/mimeapps.list"));
        return files;
    };
    QStringList files;
    files += filesIn(qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config")));
    for (const QString& dir : xdgList("XDG_CONFIG_DIRS", { QStringLiteral("/etc/xdg") }))
        files += filesIn(dir);
    for (const QString& folder : systemApplicationFolders())
        files += filesIn(folder);
    return files;
}

std::optional<DesktopEntry> DesktopApplications::entry(const QString& id) const
{
    // An unknown identifier and one recorded as hiding others both yield -1, so the caller sees no
    // entry in either case.
    const qsizetype index = indexByID_.value(id, -1);
    if (index < 0)
        return std::nullopt;
    return entries_.at(index);
}

std::optional<DesktopEntry> DesktopApplications::entryAtPath(const QString& filePath) const
{
    const QString cleaned = QDir::cleanPath(filePath);
    for (const DesktopEntry& entry : entries_)
        if (entry.filePath == cleaned)
            return entry;
    // The path is not in the catalog, so the file is read on its own. Its identifier is the bare
    // file name, and the empty locale leaves the name untranslated.
    QString id = QFileInfo(cleaned).fileName();
    if (!id.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    id.chop(int(sizeof(".desktop") - 1));
    return DesktopEntry::read(cleaned, id, QString());
}

QList<DesktopEntry> DesktopApplications::applicationsFor(const QStringList& mimeTypes) const
{
    QList<DesktopEntry> result;
    QSet<QString> taken;
    // Applies the filters shared by all three sources. `taken` spans the types, so an application
    // keeps the place of its first, most specific match.
    const auto take = [&](const DesktopEntry& entry, const QStringList& removedIDs) {
        if (entry.hidden || taken.contains(entry.id) || removedIDs.contains(entry.id))
            return;
        taken.insert(entry.id);
        result.append(entry);
    };
    for (const QString& type : mimeTypes) {
        // Removals count for this type alone: an application removed here can still be taken
        // through another type in the list.
        const QStringList removedIDs = removed_.value(type);
        // Associations may name applications that are not in the catalog; those are passed over.
        for (const QString& id : defaults_.value(type) + added_.value(type))
            if (const auto found = entry(id))
                take(*found, removedIDs);
        QList<DesktopEntry> claiming;
        for (const DesktopEntry& candidate : entries_)
            if (candidate.mimeTypes.contains(type))
                claiming.append(candidate);
        // A stable sort, so that entries with equal names stay in catalog order, which follows the
        // folder order.
        std::stable_sort(claiming.begin(), claiming.end(),
            [](const DesktopEntry& a, const DesktopEntry& b) { return a.name.localeAwareCompare(b.name) < 0; });
        for (const DesktopEntry& candidate : claiming)
            take(candidate, removedIDs);
    }
    return result;
}

std::optional<DesktopEntry> DesktopApplications::defaultFor(const QStringList& mimeTypes) const
{
    const QList<DesktopEntry> all = applicationsFor(mimeTypes);
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

QStringList mimeTypesOfFile(const QString& filePath)
{
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(filePath);
    if (!type.isValid())
        return {};
    // The inherited types go behind the file's own type, so an application that claims just a
    // parent type is still found, but later.
    QStringList types { type.name() };
    for (const QString& ancestor : type.allAncestors())
        if (!types.contains(ancestor))
            types.append(ancestor);
    return types;
}

} // namespace tavlon
