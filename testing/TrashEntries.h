#pragma once

// Reading what a move to the Trash left behind, as the freedesktop Trash format says.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cctype>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tavlon::testing {

// The bytes of a file named by its native path; nothing when it cannot be read.
inline std::optional<QByteArray> nativeFileBytes(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// The original path a Trash entry names, as the file system's bytes: the ".trashinfo" beside the
// trashed item ("<Trash>/info/<name>.trashinfo" for "<Trash>/files/<name>", native paths) begins
// with "[Trash Info]" and holds one "Path=" line, URL-escaped as RFC 2396 says (outside printable
// ASCII, "%" and the delimiters only as "%XX"). Nothing when the entry is missing or breaks the
// format.
inline std::optional<QByteArray> trashedOriginalBytes(const QByteArray& trashedItem)
{
    const qsizetype slash = trashedItem.lastIndexOf('/');
    const QByteArray files = trashedItem.left(slash);
    if (!files.endsWith("/files"))
        return std::nullopt;
    const std::optional<QByteArray> info
        = nativeFileBytes(files.chopped(5) + "info" + trashedItem.mid(slash) + ".trashinfo");
    if (!info)
        return std::nullopt;
    const QList<QByteArray> lines = info->split('\n');
    if (lines.isEmpty() || lines.first() != "[Trash Info]")
        return std::nullopt;
    std::optional<QByteArray> found;
    for (const QByteArray& line : lines) {
        if (!line.startsWith("Path="))
            continue;
        if (found)
            return std::nullopt;
        static const QByteArray neverPlain = QByteArrayLiteral("<>#\"{}|\\^[]`");
        QByteArray bytes;
        const QByteArray value = line.mid(5);
        for (qsizetype i = 0; i < value.size(); ++i) {
            const auto byte = static_cast<unsigned char>(value[i]);
            if (byte <= 0x20 || byte >= 0x7F || neverPlain.contains(char(byte)))
                return std::nullopt;
            if (byte != '%') {
                bytes += char(byte);
                continue;
            }
            const QByteArray digits = value.mid(i + 1, 2);
            if (digits.size() != 2 || !std::isxdigit(static_cast<unsigned char>(digits[0]))
                || !std::isxdigit(static_cast<unsigned char>(digits[1])))
                return std::nullopt;
            bytes += char(digits.toInt(nullptr, 16));
            i += 2;
        }
        found = bytes;
    }
    return found;
}

// The same for an item named as text, decoded as UTF-8.
inline std::optional<QString> trashedOriginalPath(const QString& trashedItem)
{
    const std::optional<QByteArray> bytes = trashedOriginalBytes(QFile::encodeName(trashedItem));
    return bytes ? std::optional(QString::fromUtf8(*bytes)) : std::nullopt;
}

// An item of a Trash folder as its entry names it: where it was and, for a file, its bytes.
struct TrashedItem {
    QByteArray original;
    QByteArray bytes;
    bool operator==(const TrashedItem&) const = default;
};

// Every item in "<trashFolder>/files" whose entry is whole, by the file system's bytes.
inline QList<TrashedItem> trashedItemsByBytes(const QByteArray& trashFolder)
{
    QList<TrashedItem> items;
    DIR* directory = ::opendir((trashFolder + "/files").constData());
    if (!directory)
        return items;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray item = trashFolder + "/files/" + name;
        if (const std::optional<QByteArray> original = trashedOriginalBytes(item))
            items.append({ *original, nativeFileBytes(item).value_or(QByteArray()) });
    }
    ::closedir(directory);
    return items;
}

} // namespace tavlon::testing
