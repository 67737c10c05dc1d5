#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

#include "Image/ImageMetadata.h"

namespace tavlon {

struct TextFile;

// What the properties of an image file need of its decoded image.
// The display texts of one file's properties, computed from the file system when made. A
// value that cannot be found is the em dash "—".
struct FileProperties {
    QString name;
    QString location; // the folder that holds the file, home folder as "~"
    QString size; // e.g. "12.3 kB (12,345 bytes)"
    QString type;
    QString modified; // "MM/dd/yy, HH:mm:ss.SSSS", local time
    QString created;
    QString permissions; // "-rw-r--r--", with "@" when the file has extended attributes
    QString encoding;
    QString lineEndings;
    std::optional<QString> dimensions; // images only
    std::optional<QString> resolution; // images only

    bool operator==(const FileProperties&) const = default;

    // The properties of a text file; `file` is its decoded text, or null when it has none.
    static FileProperties read(const QUrl& url, const TextFile* file);
    // The properties of an image file; `image` is none when the image could not be read.
    static FileProperties readImage(const QUrl& url, const std::optional<ImageMetadata>& image);

    struct Row {
        QString label;
        QString value;
        bool operator==(const Row&) const = default;
    };
    // The nine rows in display order: Name, Where, Size, Type, Modified, Created, Permissions,
    // then Dimensions and Resolution for an image, else Encoding and Line Endings.
    QList<Row> rows() const;

    // --- The single rules, for callers and tests ---
    static QString sizeText(qint64 bytes);
    // The short form alone: "1.2 kB".
    static QString byteCountText(qint64 bytes);
    // The type description for a path's extension: the MIME type's description, else "Document"
    // without an extension, else "EXT file".
    static QString typeText(const QString& path);
    static QString dateText(qint64 seconds, qint64 nanoseconds);
    // "-" and the owner, group and others triples of the low nine bits of `mode`.
    static QString permissionText(unsigned mode, bool hasExtendedAttributes);
    static QString encodingText(const TextFile& file);
    static QString lineEndingText(const TextFile& file);
};

} // namespace tavlon
