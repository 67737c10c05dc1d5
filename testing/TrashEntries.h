#pragma once

// Reading what a move to the Trash left behind, as the freedesktop Trash format says.

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cctype>
#include <optional>

namespace tavlon::testing {

// The original path a Trash entry names: the ".trashinfo" beside the trashed item
// ("<Trash>/info/<name>.trashinfo" for "<Trash>/files/<name>") begins with "[Trash Info]" and holds
// "Path=" URL-escaped as RFC 2396 says (outside printable ASCII, "%" and the delimiters only as
// "%XX"), decoded as UTF-8. Nothing when the entry is missing or breaks the format.
inline std::optional<QString> trashedOriginalPath(const QString& trashedItem)
{
    const QFileInfo item(trashedItem);
    QFile info(QDir(item.dir().absoluteFilePath(QStringLiteral("../info")))
                   .filePath(item.fileName() + QStringLiteral(".trashinfo")));
    if (!info.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = info.readAll().split('\n');
    if (lines.isEmpty() || lines.first() != "[Trash Info]")
        return std::nullopt;
    for (const QByteArray& line : lines) {
        if (!line.startsWith("Path="))
            continue;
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
        return QString::fromUtf8(bytes);
    }
    return std::nullopt;
}

} // namespace tavlon::testing
