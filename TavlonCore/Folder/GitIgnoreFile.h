#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tavlon {

// Reads gitignore-style files into lines. Nothing here fails: whatever cannot be read adds
// no lines.
class GitIgnoreFile {
public:
    static QString fileName() { return QStringLiteral(".gitignore"); }
    static QString infoExcludePath() { return QStringLiteral(".git/info/exclude"); }
    // Larger files are not read.
    static constexpr qint64 maximumSize = 4 * 1024 * 1024;

    // For the left folder, then the right (each when not empty): ".git/info/exclude" when
    // asked, then ".gitignore".
    static QStringList lines(const QString& leftFolder, const QString& rightFolder, bool includeInfoExclude);
    // The lines of one file. Only a regular file is read (a symbolic link is not followed, a
    // FIFO is never waited on), up to maximumSize, and only when it is valid UTF-8.
    static QStringList readLines(const QString& path);
    // The same for a path given as the file system's bytes.
    static QStringList readLines(const QByteArray& encodedPath);
    static QStringList readLines(const QString& name, const QString& folder);
    // Lines end at LF, CR or CR LF; empty lines are dropped, nothing else is trimmed.
    static QStringList splitLines(const QString& text);
};

} // namespace tavlon
