#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QUrl>

namespace tavlon {

// A file or folder that a comparison offers to reveal or open, under the caller's caption
// ("Left", "Right", "Base", "Result" …). Everything derived from it asks the file system anew on
// each read, so a file created or removed since is seen at once.
struct RevealTarget {
    QString role;
    QUrl url; // a local file URL, "." and ".." segments resolved
    bool isDirectory = false;

    RevealTarget() = default;
    RevealTarget(QString role, const QUrl& url, bool isDirectory);
    // The same for a local path.
    static RevealTarget forPath(QString role, const QString& path, bool isDirectory);

    // The role, U+0001, then the path: one file offered under two roles is two entries.
    QString id() const;
    QString path() const { return url.toLocalFile(); }
    QString name() const;
    // Whether something exists at the path (a link counts by what it points to).
    bool exists() const;
    // The folder itself, or the folder that holds the file.
    QUrl folderURL() const;
    // Whether the item lies in a temporary or application-owned folder.
    bool isTemporary() const;
    // The name, followed by " (temporary copy)" for a temporary item.
    QString displayName() const;
    // The folder's path with the home folder written "~", and that shortened to 52 characters.
    QString folderDisplayPath() const;
    QString shortFolderPath() const;

    bool operator==(const RevealTarget&) const = default;
};

size_t qHash(const RevealTarget& target, size_t hashSeed = 0);

} // namespace tavlon
