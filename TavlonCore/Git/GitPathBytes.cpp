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

// A character that ends or hides a line where a name is drawn: a control character, C1 ones
// (U+0080 to U+009F) included, or a line or paragraph separator.
bool breaksLine(char16_t unit)
{
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == QChar::LineSeparator
        || unit == QChar::ParagraphSeparator;
}

// A character that draws as nothing or changes how its neighbours are drawn, so that a name holding
// it passes for another: the invisible format characters (zero-width spaces and joiners, the
// byte order mark, the soft hyphen) and the bidirectional marks, embeddings, overrides and isolates
// ("rlo\u202Etxt.exe" draws as "rloexe.txt").
bool hidesItself(char32_t point)
{
    return QChar::category(point) == QChar::Other_Format;
}

// Whether a name is drawn as it is: UTF-8, holding nothing that breaks, hides or reorders its line,
// and not starting with a double quote.
bool drawsAsItIs(QStringView path)
{
    if (path.startsWith(QLatin1Char('"')))
        return false;
    for (qsizetype at = 0; at < path.size(); ++at) {
        const char16_t unit = path[at].unicode();
        if (unit < 0x80 ? (unit < 0x20 || unit == 0x7F) : (breaksLine(unit) || hidesItself(unit)))
            return false;
        if (QChar::isHighSurrogate(unit) && at + 1 < path.size() && QChar::isLowSurrogate(path[at + 1].unicode())) {
            if (hidesItself(QChar::surrogateToUcs4(unit, path[at + 1].unicode())))
                return false;
            ++at;
        } else if (QChar::isSurrogate(unit)) {
            return false; // a raw byte, or half of a pair standing alone
        }
    }
    return true;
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
    // replacement character (or that holds one) is read again byte by byte. That decoder drops a
    // byte order mark at the start, which is a character of the name here ("\uFEFFa.txt" is not
    // "a.txt"), so such a path is read byte by byte too.
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        QString plain = QString::fromUtf8(bytes);
        if (!plain.contains(QChar::ReplacementCharacter))
            return plain;
    }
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
    if (drawsAsItIs(path))
        return path.toString();
    QString quoted = QStringLiteral("\"");
    const auto octal = [&quoted](unsigned byte) {
        quoted += QLatin1Char('\\') + QString::number(byte, 8).rightJustified(3, QLatin1Char('0'));
    };
    // A character written as the octal bytes of its UTF-8 form, as git writes every byte past ASCII.
    const auto octalUtf8 = [&octal](QStringView character) {
        for (const char byte : character.toUtf8())
            octal(static_cast<unsigned char>(byte));
    };
    for (qsizetype at = 0; at < path.size(); ++at) {
        const char16_t unit = path[at].unicode();
        if (isEscape(path, at)) {
            octal(unit - escapeBase);
            continue;
        }
        if (QChar::isHighSurrogate(unit) && at + 1 < path.size() && QChar::isLowSurrogate(path[at + 1].unicode())) {
            if (hidesItself(QChar::surrogateToUcs4(unit, path[at + 1].unicode())))
                octalUtf8(path.sliced(at, 2));
            else
                quoted += path.sliced(at, 2);
            ++at;
            continue;
        }
        if (QChar::isSurrogate(unit)) {
            // Half of a pair standing alone is no character of any name git could write: its
            // replacement stands for it.
            octalUtf8(u"\uFFFD");
            continue;
        }
        if (unit >= 0x80 && (breaksLine(unit) || hidesItself(unit))) {
            octalUtf8(path.sliced(at, 1));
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
