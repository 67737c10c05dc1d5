#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "Reveal/DesktopEntry.h"

namespace tavlon {

// The installed desktop applications and the user's file associations, read from the
// applications folders (earlier folders win for the same identifier) and the "mimeapps.list"
// files (earlier files win). A snapshot: build a new one to see later changes.
class DesktopApplications {
public:
    DesktopApplications() = default;
    // Reads every ".desktop" file below the folders and the association files that exist.
    static DesktopApplications scan(
        const QStringList& applicationFolders, const QStringList& associationFiles, const QString& localeName);
    // The folders and association files of the user's desktop (XDG base directories).
    static QStringList systemApplicationFolders();
    static QStringList systemAssociationFiles();

    const QList<DesktopEntry>& entries() const { return entries_; }
    std::optional<DesktopEntry> entry(const QString& id) const;
    // The entry read from this file, or the file read as an entry when it lies elsewhere.
    std::optional<DesktopEntry> entryAtPath(const QString& filePath) const;

    // The applications that open a file of these MIME types (most specific first): for each
    // type in turn its defaults, then its added associations, then the entries that claim it
    // (by name), each application once, removed associations and hidden entries left out.
    QList<DesktopEntry> applicationsFor(const QStringList& mimeTypes) const;
    // The first of applicationsFor, or none.
    std::optional<DesktopEntry> defaultFor(const QStringList& mimeTypes) const;

private:
    QList<DesktopEntry> entries_;
    QMap<QString, qsizetype> indexByID_;
    QMap<QString, QStringList> defaults_;
    QMap<QString, QStringList> added_;
    QMap<QString, QStringList> removed_;
};

// The MIME type of a file and the types it inherits from, most specific first.
QStringList mimeTypesOfFile(const QString& filePath);

} // namespace tavlon
