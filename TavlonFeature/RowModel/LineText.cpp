#include "RowModel/LineText.h"

#include <algorithm>
#include <cstring>

#include "TextEncoding.h"

namespace tavlon {

namespace LineText {

bool isASCII(std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) & 0x80)
            return false;
    return true;
}

} // namespace LineText

// Stateless: every line is decoded on its own, so an incomplete sequence at a line's end never
// reaches into the next line. ConvertInitialBom: Qt drops a leading U+FEFF by default, which would
// lose a character of a line that starts with one and shift every offset after it.
LineDecoder::LineDecoder()
    : decoder_(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom)
{
}

QChar* LineDecoder::append(QChar* out, std::string_view bytes)
{
    if (LineText::isASCII(bytes)) {
        auto* units = reinterpret_cast<char16_t*>(out);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            units[i] = static_cast<unsigned char>(bytes[i]);
        return out + bytes.size();
    }
    if (isWellFormedUTF8(bytes))
        return decoder_.appendToBuffer(out, QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Ill-formed bytes are read as the engine reads a line (one U+FFFD for each maximal ill-formed
    // subpart, where Qt writes one per byte), so that an unedited line's text is the engine's and
    // is written back with its original bytes.
    auto* units = reinterpret_cast<char16_t*>(out);
    std::size_t position = 0;
    while (position < bytes.size()) {
        const char32_t scalar = readUTF8Scalar(bytes, position);
        if (scalar >= 0x10000) {
            *units++ = static_cast<char16_t>(0xD800 + ((scalar - 0x10000) >> 10));
            *units++ = static_cast<char16_t>(0xDC00 + ((scalar - 0x10000) & 0x3FF));
        } else {
            *units++ = static_cast<char16_t>(scalar);
        }
    }
    return reinterpret_cast<QChar*>(units);
}

QString LineDecoder::decoded(std::string_view bytes)
{
    QString result(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* end = append(result.data(), bytes);
    result.truncate(end - result.constData());
    return result;
}

Utf16Offsets::Utf16Offsets(std::string_view line)
    : line_(line)
    , ascii_(LineText::isASCII(line))
{
}

std::int64_t Utf16Offsets::at(std::int64_t byteOffset)
{
    if (byteOffset <= 0)
        return 0;
    const std::int64_t n = std::min<std::int64_t>(byteOffset, static_cast<std::int64_t>(line_.size()));
    if (ascii_)
        return n;
    if (n < bytePosition_) {
        bytePosition_ = 0;
        units_ = 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(line_.data());
    const auto continuation
        = [&](std::int64_t at, unsigned char low, unsigned char high) { return bytes[at] >= low && bytes[at] <= high; };
    // Walk well-formed characters only; anything else (an ill-formed byte, or a character that
    // `n` cuts in two) is left to the decoder itself, so the count always matches the shown text.
    while (bytePosition_ < n) {
        const std::int64_t p = bytePosition_;
        const unsigned char c = bytes[p];
        std::int64_t width = 0;
        std::int64_t units = 1;
        bool wellFormed = true;
        if (c < 0x80) {
            width = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            width = 2;
            wellFormed = p + 2 <= n && continuation(p + 1, 0x80, 0xBF);
        } else if (c >= 0xE0 && c <= 0xEF) {
            width = 3;
            const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = c == 0xED ? 0x9F : 0xBF;
            wellFormed = p + 3 <= n && continuation(p + 1, low, high) && continuation(p + 2, 0x80, 0xBF);
        } else if (c >= 0xF0 && c <= 0xF4) {
            width = 4;
            units = 2;
            const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
            wellFormed = p + 4 <= n && continuation(p + 1, low, high) && continuation(p + 2, 0x80, 0xBF)
                && continuation(p + 3, 0x80, 0xBF);
        } else {
            wellFormed = false;
        }
        if (!wellFormed)
            return decodedLength(n);
        bytePosition_ += width;
        units_ += units;
    }
    return units_;
}

std::int64_t Utf16Offsets::decodedLength(std::int64_t byteCount)
{
    LineDecoder decoder;
    return decoder.decoded(line_.substr(0, static_cast<std::size_t>(byteCount))).size();
}

} // namespace tavlon
