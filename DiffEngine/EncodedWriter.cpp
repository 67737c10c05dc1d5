/*
 * Encodes UTF-8 text into a string owned by the caller, which must outlive the writer. Lines of a
 * file go through fileLine to text, which copies the bytes where the encoding allows it and
 * otherwise decodes scalar by scalar into character and, for UTF-16, codeUnit. Characters that do
 * not fit are left out of the output, so error has to be checked once everything is written.
 */
#include "EncodedWriter.h"

#include <algorithm>

namespace tavlon {

EncodedWriter::EncodedWriter(TextEncoding encoding, std::string& out)
    : m_encoding(encoding)
    , m_out(out)
{
}

void EncodedWriter::byteOrderMark()
{
    switch (m_encoding) {
    case TextEncoding::utf8:
        m_out += "\xEF\xBB\xBF";
        break;
    case TextEncoding::utf16LE:
        m_out += "\xFF\xFE";
        break;
    case TextEncoding::utf16BE:
        m_out += "\xFE\xFF";
        break;
    case TextEncoding::latin1:
        break;
    }
}

void EncodedWriter::text(
    std::string_view text, std::int64_t line, std::span<const TextFile::LoneSurrogate> surrogates, std::int64_t base)
{
    // The bytes already have the target form, so an unpaired surrogate stays U+FFFD here.
    if (m_encoding == TextEncoding::utf8) {
        m_out += text;
        return;
    }
    if (m_encoding == TextEncoding::latin1 && isAsciiText(text)) {
        m_out += text;
        return;
    }
    auto surrogate = surrogates.begin();
    std::size_t position = 0;
    while (position < text.size()) {
        const auto offset = base + static_cast<std::int64_t>(position);
        const char32_t scalar = readUTF8Scalar(text, position);
        // Scalars and surrogates are walked together in ascending offset order; an entry whose
        // offset starts no scalar would never match and would block those after it. In Latin-1 the
        // U+FFFD goes to character, which records it as unencodable.
        if (surrogate != surrogates.end() && surrogate->offset == offset) {
            if (isUTF16())
                codeUnit(surrogate->unit);
            else
                character(scalar, line);
            ++surrogate;
            continue;
        }
        character(scalar, line);
    }
}

void EncodedWriter::fileLine(const TextFile& file, const LineRecord& record, std::int64_t line)
{
    const std::span<const TextFile::LoneSurrogate> surrogates(file.loneSurrogates);
    const auto byOffset = [](const TextFile::LoneSurrogate& lone, std::int64_t offset) { return lone.offset < offset; };
    // Both binary searches need loneSurrogates sorted by offset. The range is half-open: for
    // content from 10 to 20, offset 10 is in and 20 is out.
    const auto first = std::lower_bound(surrogates.begin(), surrogates.end(), record.content().lowerBound, byOffset);
    const auto last = std::lower_bound(first, surrogates.end(), record.content().upperBound, byOffset);
    text(file.contentBytes(record), line, std::span(first, last), record.content().lowerBound);
}

void EncodedWriter::ending(LineEnding ending)
{
    switch (ending) {
    case LineEnding::lf:
        character(0x0A, 0);
        break;
    case LineEnding::crlf:
        character(0x0D, 0);
        character(0x0A, 0);
        break;
    case LineEnding::cr:
        character(0x0D, 0);
        break;
    case LineEnding::none:
        break;
    }
}

std::optional<TextEncodeError> EncodedWriter::error() const
{
    if (m_unencodable.empty())
        return std::nullopt;
    return TextEncodeError { m_encoding, m_unencodable, m_firstUnencodableLine };
}

void EncodedWriter::character(char32_t scalar, std::int64_t line)
{
    switch (m_encoding) {
    case TextEncoding::utf8:
        appendUTF8(m_out, scalar);
        break;
    case TextEncoding::latin1:
        if (scalar <= 0xFF) {
            m_out.push_back(static_cast<char>(scalar));
        } else if (m_seen.insert(scalar).second) {
            // Tested before the push, while the list is still empty for the first missing
            // character; m_seen keeps repeats out.
            if (m_unencodable.empty())
                m_firstUnencodableLine = line;
            m_unencodable.push_back(scalar);
        }
        break;
    case TextEncoding::utf16LE:
    case TextEncoding::utf16BE:
        // U+1F600 leaves 0xF600 after the subtraction: the upper bits 0x3D give D83D, the lower
        // ten 0x200 give DE00.
        if (scalar >= 0x10000) {
            codeUnit(static_cast<std::uint16_t>(0xD800 + ((scalar - 0x10000) >> 10)));
            codeUnit(static_cast<std::uint16_t>(0xDC00 + ((scalar - 0x10000) & 0x3FF)));
        } else {
            codeUnit(static_cast<std::uint16_t>(scalar));
        }
        break;
    }
}

void EncodedWriter::codeUnit(std::uint16_t unit)
{
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // Unit 0x0041 becomes 00 41 here and 41 00 below.
    if (m_encoding == TextEncoding::utf16BE) {
        m_out.push_back(high);
        m_out.push_back(low);
    } else {
        m_out.push_back(low);
        m_out.push_back(high);
    }
}

} // namespace tavlon
