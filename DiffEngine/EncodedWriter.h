#pragma once

// Appends text to a byte buffer in one of the text encodings, the way an edited text is written
// back: characters the encoding cannot hold are collected (nothing is replaced), and the lines of a
// decoded file can be copied with their original bytes, unpaired UTF-16 code units included.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "LineEnding.h"
#include "TextEncoding.h"
#include "TextFile.h"

namespace tavlon {

inline bool isAsciiText(std::string_view text)
{
    for (const char byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80)
            return false;
    }
    return true;
}

class EncodedWriter {
public:
    EncodedWriter(TextEncoding encoding, std::string& out);

    // EF BB BF, FF FE or FE FF; nothing for Latin-1.
    void byteOrderMark();

    // UTF-8 `text`, whose U+FFFD at the byte offsets of `surrogates` (relative to `base`) stand for
    // unpaired UTF-16 code units that are written again where the encoding is UTF-16. `line` is the
    // output line reported for a character the encoding cannot hold.
    void text(std::string_view text, std::int64_t line, std::span<const TextFile::LoneSurrogate> surrogates = {},
        std::int64_t base = 0);
    // The content of one line of `file` (line break excluded), with its unpaired surrogates.
    void fileLine(const TextFile& file, const LineRecord& record, std::int64_t line);
    // A line break, each of its characters one code unit in the encoding.
    void ending(LineEnding ending);
    void rawByte(std::uint8_t byte) { m_out.push_back(static_cast<char>(byte)); }

    bool isUTF16() const { return m_encoding == TextEncoding::utf16LE || m_encoding == TextEncoding::utf16BE; }
    // The characters that could not be written, in order of first appearance; none when all could.
    std::optional<TextEncodeError> error() const;

private:
    void character(char32_t scalar, std::int64_t line);
    void codeUnit(std::uint16_t unit);

    TextEncoding m_encoding;
    std::string& m_out;
    std::vector<char32_t> m_unencodable;
    std::unordered_set<char32_t> m_seen;
    std::int64_t m_firstUnencodableLine = 0;
};

} // namespace tavlon
