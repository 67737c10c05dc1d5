/*
 * Gathers what the file system, the MIME database and the decoded content say about one file and
 * turns it into display strings. read makes one statx call and feeds its raw numbers to the text
 * functions, which keep no state and can be called alone. readImage builds on read and then
 * overwrites what the image metadata knows better. rows lays out the result, and whether
 * dimensions is set decides between the image and the text rows.
 */
#include "Reveal/FileProperties.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QMimeDatabase>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <set>

#include "Reveal/FileReveal.h"
#include "Sessions/FileURL.h"
#include "TextFile.h"

namespace tavlon {

namespace {

const QString dash = QStringLiteral("\u2014");

struct Times {
    std::optional<QString> modified;
    std::optional<QString> created;
};

// With a zero-sized buffer listxattr only returns the length the name list needs, so a positive
// result means at least one attribute. An error returns -1 and reads as none.
bool hasExtendedAttributes(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Follows symbolic links, like the attribute listing of the file manager.
    return ::listxattr(native.constData(), nullptr, 0) > 0;
}

// The path's extension the way a file manager sees it: none for ".profile" or "Makefile".
QString extensionOf(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot (-1) and a leading dot (0) both mean no extension. Only the last dot counts, so
    // "a.tar.gz" gives "gz".
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

} // namespace

QString FileProperties::byteCountText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString FileProperties::sizeText(qint64 bytes)
{
    const QLocale locale;
    QString grouped = locale.toString(bytes);
    if (grouped.isEmpty())
        grouped = QString::number(bytes);
    return QStringLiteral("%1 (%2 bytes)").arg(byteCountText(bytes), grouped);
}

QString FileProperties::typeText(const QString& path)
{
    const QString extension = extensionOf(path);
    if (extension.isEmpty())
        return QStringLiteral("Document");
    const QMimeDatabase database;
    // The lookup uses an invented name, so the file is not opened and need not exist. The first
    // match with a description wins; an extension that matches nothing leaves the list empty and
    // gets the fallback at the end.
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("file.") + extension);
    for (const QMimeType& type : types) {
        const QString comment = type.comment();
        if (!comment.isEmpty())
            return comment.left(1).toUpper() + comment.mid(1);
    }
    return extension.toUpper() + QStringLiteral(" file");
}

// The division leaves 0 to 9999 for nanoseconds below one billion, padded to four digits: 5000000
// becomes 50 and prints as "0050".
QString FileProperties::dateText(qint64 seconds, qint64 nanoseconds)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds);
    // Four digits of the second's fraction, cut (not rounded) like a clock reading.
    return time.toString(QStringLiteral("MM/dd/yy, HH:mm:ss")) + QLatin1Char('.')
        + QStringLiteral("%1").arg(nanoseconds / 100000, 4, 10, QLatin1Char('0'));
}

QString FileProperties::permissionText(unsigned mode, bool hasExtendedAttributes)
{
    QString text = QStringLiteral("-");
    // Shifts 6, 3 and 0 pick the owner, group and others bits in turn: mode 0640 gives "rw-",
    // "r--" and "---".
    for (int shift = 6; shift >= 0; shift -= 3) {
        text += (mode >> (shift + 2)) & 1 ? QLatin1Char('r') : QLatin1Char('-');
        text += (mode >> (shift + 1)) & 1 ? QLatin1Char('w') : QLatin1Char('-');
        text += (mode >> shift) & 1 ? QLatin1Char('x') : QLatin1Char('-');
    }
    if (hasExtendedAttributes)
        text += QLatin1Char('@');
    return text;
}

QString FileProperties::encodingText(const TextFile& file)
{
    switch (file.encoding) {
    case TextEncoding::utf8:
        return file.hadBOM ? QStringLiteral("Unicode (UTF-8 with BOM)") : QStringLiteral("Unicode (UTF-8)");
    case TextEncoding::utf16LE:
        return QStringLiteral("Unicode (UTF-16 LE)");
    case TextEncoding::utf16BE:
        return QStringLiteral("Unicode (UTF-16 BE)");
    case TextEncoding::latin1:
        return QStringLiteral("Western (ISO Latin 1)");
    }
    return dash;
}

QString FileProperties::lineEndingText(const TextFile& file)
{
    // Holds the distinct endings. Lines without one are skipped, so a last line that lacks a
    // terminator does not turn an LF file into "Mixed"; text without terminators leaves the set
    // empty.
    std::set<LineEnding> endings;
    for (const LineRecord& line : file.lines)
        if (line.ending() != LineEnding::none)
            endings.insert(line.ending());
    if (endings.size() >= 2)
        return QStringLiteral("Mixed");
    if (endings.empty())
        return QStringLiteral("None");
    switch (*endings.begin()) {
    case LineEnding::lf:
        return QStringLiteral("LF");
    case LineEnding::crlf:
        return QStringLiteral("CRLF");
    case LineEnding::cr:
        return QStringLiteral("CR");
    case LineEnding::none:
        break;
    }
    return QStringLiteral("None");
}

FileProperties FileProperties::read(const QUrl& url, const TextFile* file)
{
    // A URL that is not a local file gives an empty path, on which statx fails, so both dates
    // become dashes.
    const QString path = url.toLocalFile();
    const QByteArray native = QFile::encodeName(path);
    FileProperties properties;

    // The item itself, not what a link points to; failures leave the defaults below.
    struct statx status { };
    const bool haveStatus
        = ::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) == 0;

    properties.size = sizeText(haveStatus ? qint64(status.stx_size) : 0);
    properties.type = typeText(path);
    // A successful call can still lack a field: stx_mask tells which ones were filled in, and some
    // file systems record no creation time.
    properties.modified = haveStatus && (status.stx_mask & STATX_MTIME)
        ? dateText(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec)
        : dash;
    properties.created = haveStatus && (status.stx_mask & STATX_BTIME)
        ? dateText(status.stx_btime.tv_sec, status.stx_btime.tv_nsec)
        : dash;
    // The mask drops the file type, set-user-ID, set-group-ID and sticky bits that stx_mode also
    // carries.
    properties.permissions
        = permissionText(haveStatus ? unsigned(status.stx_mode) & 0777u : 0u, hasExtendedAttributes(path));

    properties.name = lastPathComponent(path);
    const QString folder = QFileInfo(path).path();
    properties.location = path.isEmpty() || folder.isEmpty() ? dash : FileReveal::abbreviatingWithTilde(folder);

    properties.encoding = file ? encodingText(*file) : dash;
    properties.lineEndings = file ? lineEndingText(*file) : dash;
    return properties;
}

FileProperties FileProperties::readImage(const QUrl& url, const std::optional<ImageMetadata>& image)
{
    FileProperties properties = read(url, nullptr);
    if (!image) {
        // A dash, rather than an unset field, keeps rows on the image branch when the image could
        // not be read.
        properties.dimensions = dash;
        properties.resolution = dash;
        return properties;
    }
    properties.dimensions = QStringLiteral("%1 \u00d7 %2 px").arg(image->pixelWidth).arg(image->pixelHeight);
    properties.resolution = image->resolutionText().value_or(dash);
    // A non-empty format name replaces the type that read derived from the extension alone.
    if (image->formatName && !image->formatName->isEmpty())
        properties.type = *image->formatName;
    return properties;
}

QList<FileProperties::Row> FileProperties::rows() const
{
    QList<Row> list {
        { QStringLiteral("Name"), name },
        { QStringLiteral("Where"), location },
        { QStringLiteral("Size"), size },
        { QStringLiteral("Type"), type },
        { QStringLiteral("Modified"), modified },
        { QStringLiteral("Created"), created },
        { QStringLiteral("Permissions"), permissions },
    };
    if (dimensions) {
        list.append({ QStringLiteral("Dimensions"), *dimensions });
        list.append({ QStringLiteral("Resolution"), resolution.value_or(dash) });
    } else {
        list.append({ QStringLiteral("Encoding"), encoding });
        list.append({ QStringLiteral("Line Endings"), lineEndings });
    }
    return list;
}

} // namespace tavlon
