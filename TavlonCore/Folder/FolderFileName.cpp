/*
 * Turns file name bytes into text and back. fromBytes measures UTF-8 sequences with validSequence
 * and writes each byte that belongs to none as a single code unit, escapeBase plus the byte.
 * toBytes and displayed then look for units from escapeBase + 0x80 to escapeBase + 0xFF.
 */
#include "Folder/FolderFileName.h"

namespace tavlon {
namespace {

constexpr char16_t escapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at `s`, or 0 when it is not one (overlong forms,
// surrogates and values above U+10FFFF are not valid).
int validSequence(const unsigned char* s, qsizetype left)
{
    const unsigned char b = s[0];
    if (b < 0x80)
        return 1;
    int length = 0;
    // These bounds apply to the second byte alone. E0 and F0 raise `low` against overlong forms,
    // ED lowers `high` against surrogates, and F4 lowers it to stop at U+10FFFF: E0 80 80 fails
    // because 0x80 < 0xA0.
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF)
        length = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0;
        if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            low = 0x90;
        if (b == 0xF4)
            high = 0x8F;
    } else
        return 0;
    // The length test comes first so that a sequence cut off by the end of the name is never read
    // past it.
    if (left < length || s[1] < low || s[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (s[i] < 0x80 || s[i] > 0xBF)
            return 0;
    }
    return length;
}

bool isEscape(char16_t unit) { return unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF; }

} // namespace

QString FolderFileName::fromBytes(const char* bytes, qsizetype length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype i = 0;
    while (i < length) {
        const int valid = validSequence(s + i, length - i);
        if (valid == 0)
            break;
        i += valid;
    }
    if (i == length)
        return QString::fromUtf8(bytes, length);
    QString result = QString::fromUtf8(bytes, i);
    while (i < length) {
        const int valid = validSequence(s + i, length - i);
        if (valid == 0) {
            // A stray 0xE9 becomes U+DCE9. Only one byte is consumed, so the bytes after it are
            // tested afresh.
            result.append(QChar(static_cast<char16_t>(escapeBase + s[i])));
            ++i;
        } else {
            result.append(QString::fromUtf8(bytes + i, valid));
            i += valid;
        }
    }
    return result;
}

QByteArray FolderFileName::toBytes(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0;
    // Running one step past the last unit flushes the final run of ordinary text.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isEscape(name[i].unicode()))
            continue;
        bytes += QStringView(name).mid(start, i - start).toUtf8();
        if (i < name.size())
            bytes += static_cast<char>(name[i].unicode() - escapeBase);
        start = i + 1;
    }
    return bytes;
}

QString FolderFileName::displayed(const QString& name)
{
    QString shown = name;
    for (QChar& c : shown) {
        if (isEscape(c.unicode()))
            c = QChar::ReplacementCharacter;
    }
    return shown;
}

} // namespace tavlon
