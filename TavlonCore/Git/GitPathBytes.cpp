#include "Git/GitPathBytes.h"

#include <QtCore/QFile>

#include <algorithm>

namespace tavlon::GitPathBytes {

namespace {

constexpr char16_t escapeBase = 0xDC00;
constexpr char16_t firstEscape = 0xDC80;
constexpr char16_t lastEscape = 0xDCFF;

// The length of the well-formed UTF-8 sequence at `at` and its code point, or 0 when the byte there
// does not start one (overlong forms, surrogates and values past U+10FFFF are not well formed).
int sequence(QByteArrayView bytes, qsizetype at, char32_t& point)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(at);
    int length = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(at + k);
        if ((next & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (next & 0x3F);
    }
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

// A character that ends or hides a line where a name is drawn: a control character, or a line or
// paragraph separator.
bool breaksLine(QChar c)
{
    const char16_t unit = c.unicode();
    return unit < 0x20 || unit == 0x7F || unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator;
}

bool isEscape(QStringView path, qsizetype at)
{
    const char16_t unit = path[at].unicode();
    return unit >= firstEscape && unit <= lastEscape && !(at > 0 && QChar::isHighSurrogate(path[at - 1].unicode()));
}

} // namespace

QString decode(QByteArrayView bytes)
{
    // Nearly every path is UTF-8: Qt's own decoder reads it, and only a path where it had to put a
    // replacement character (or that holds one) is read again byte by byte.
    QString plain = QString::fromUtf8(bytes);
    if (!plain.contains(QChar::ReplacementCharacter))
        return plain;
    QString result;
    result.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        char32_t point = 0;
        const int length = sequence(bytes, at, point);
        if (length == 0) {
            result.append(QChar(char16_t(escapeBase + static_cast<unsigned char>(bytes[at]))));
            ++at;
            continue;
        }
        if (QChar::requiresSurrogates(point)) {
            result.append(QChar(QChar::highSurrogate(point)));
            result.append(QChar(QChar::lowSurrogate(point)));
        } else {
            result.append(QChar(char16_t(point)));
        }
        at += length;
    }
    return result;
}

QByteArray encode(QStringView path)
{
    if (!hasRawBytes(path))
        return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size() + 8);
    qsizetype start = 0;
    for (qsizetype at = 0; at < path.size(); ++at) {
        if (!isEscape(path, at))
            continue;
        bytes.append(path.sliced(start, at - start).toUtf8());
        bytes.append(char(path[at].unicode() - escapeBase));
        start = at + 1;
    }
    bytes.append(path.sliced(start).toUtf8());
    return bytes;
}

bool hasRawBytes(QStringView path)
{
    for (qsizetype at = 0; at < path.size(); ++at) {
        if (isEscape(path, at))
            return true;
    }
    return false;
}

QString displayed(QStringView path)
{
    QString shown = path.toString();
    for (qsizetype at = 0; at < shown.size(); ++at) {
        if (isEscape(shown, at))
            shown[at] = QChar::ReplacementCharacter;
    }
    return shown;
}

QString shown(QStringView path)
{
    const bool raw = hasRawBytes(path);
    if (!raw && !path.startsWith(QLatin1Char('"')) && std::none_of(path.begin(), path.end(), breaksLine))
        return path.toString();
    QString quoted = QStringLiteral("\"");
    const auto octal = [&quoted](unsigned byte) {
        quoted += QLatin1Char('\\') + QString::number(byte, 8).rightJustified(3, QLatin1Char('0'));
    };
    for (qsizetype at = 0; at < path.size(); ++at) {
        const char16_t unit = path[at].unicode();
        if (raw && isEscape(path, at)) {
            octal(unit - escapeBase);
            continue;
        }
        if (unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator) {
            for (const char byte : QString(QChar(unit)).toUtf8())
                octal(static_cast<unsigned char>(byte));
            continue;
        }
        switch (unit) {
        case u'"': quoted += QStringLiteral("\\\""); break;
        case u'\\': quoted += QStringLiteral("\\\\"); break;
        case u'\a': quoted += QStringLiteral("\\a"); break;
        case u'\b': quoted += QStringLiteral("\\b"); break;
        case u'\t': quoted += QStringLiteral("\\t"); break;
        case u'\n': quoted += QStringLiteral("\\n"); break;
        case u'\v': quoted += QStringLiteral("\\v"); break;
        case u'\f': quoted += QStringLiteral("\\f"); break;
        case u'\r': quoted += QStringLiteral("\\r"); break;
        default:
            if (unit < 0x20 || unit == 0x7F)
                octal(unit);
            else
                quoted += QChar(unit);
        }
    }
    return quoted + QLatin1Char('"');
}

QByteArray nativePath(const QString& folder, QStringView path)
{
    return QFile::encodeName(folder) + '/' + encode(path);
}

} // namespace tavlon::GitPathBytes
