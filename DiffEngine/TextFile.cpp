#include "TextFile.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "LargeMemory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavlon {

namespace {

// Binary detection looks at no more than this many bytes.
constexpr std::size_t binaryWindow = 8192;
// The UTF-16 guess looks at no more than this many bytes.
constexpr std::size_t utf16GuessWindow = 4096;

constexpr std::uint64_t everyByte = 0x0101010101010101ULL;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;
constexpr std::uint32_t everyByte32 = 0x01010101U;
constexpr std::uint32_t highBits32 = 0x80808080U;

// Nonzero exactly when some byte of `word` is zero.
constexpr std::uint64_t zeroByteFlags(std::uint64_t word)
{
    return (word - everyByte) & ~word & highBits;
}
constexpr std::uint32_t zeroByteFlags32(std::uint32_t word)
{
    return (word - everyByte32) & ~word & highBits32;
}

// Flags the line feeds and carriage returns of an eight-byte word. Bytes above the lowest flagged
// one may be flagged wrongly, so only the lowest flag tells a position.
constexpr std::uint64_t lineBreakFlags(std::uint64_t word)
{
    return zeroByteFlags(word ^ (everyByte * 0x0A)) | zeroByteFlags(word ^ (everyByte * 0x0D));
}

constexpr std::uint32_t lineBreakFlags32(std::uint32_t word)
{
    return zeroByteFlags32(word ^ (everyByte32 * 0x0A)) | zeroByteFlags32(word ^ (everyByte32 * 0x0D));
}

// The number of bytes in front of the lowest flagged byte of a little-endian word.
inline std::size_t bytesBeforeFlag(std::uint64_t flags)
{
    return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

bool hasZeroByteInWindow(std::string_view data)
{
    return std::memchr(data.data(), 0, std::min(data.size(), binaryWindow)) != nullptr;
}

// The most lines text of these bytes can hold: one more than its bytes that are LF or CR. Exact
// for UTF-8 and Latin-1 text with LF endings; for UTF-16 it counts every such byte of a code unit.
std::size_t lineCountBound(std::string_view text)
{
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t breaks = 0;
    std::size_t position = 0;
#if defined(__SSE2__)
    const __m128i lineFeeds = _mm_set1_epi8(0x0A);
    const __m128i carriageReturns = _mm_set1_epi8(0x0D);
    for (; position + 16 <= size; position += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + position));
        const __m128i marked = _mm_or_si128(_mm_cmpeq_epi8(chunk, lineFeeds), _mm_cmpeq_epi8(chunk, carriageReturns));
        breaks += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(marked))));
    }
#endif
    for (; position < size; ++position)
        breaks += (data[position] == 0x0A || data[position] == 0x0D) ? 1 : 0;
    return breaks + 1;
}

// Appends line records as line breaks are met while text is produced; `position` is always an
// offset in the UTF-8 output.
class LineCollector {
public:
    // `text` is the text about to be scanned: room is made at once for as many lines as its line
    // break bytes allow, so that the records are never moved (and their memory touched twice)
    // while they grow. The room fits them (exactly, for most texts): large pages back only its
    // whole ones, so the records of a long text hold little more memory than their own size.
    LineCollector(std::vector<LineRecord>& lines, std::string_view text)
        : m_lines(lines)
    {
        reserveLarge(m_lines, lineCountBound(text));
    }

    void lineBreak(std::int64_t contentEnd, LineEnding ending, std::int64_t breakLength)
    {
        m_lines.push_back(LineRecord::spanning(m_start, contentEnd, ending));
        m_start = contentEnd + breakLength;
    }

    void finish(std::int64_t size)
    {
        if (m_start < size)
            m_lines.push_back(LineRecord::spanning(m_start, size, LineEnding::none));
    }

private:
    std::vector<LineRecord>& m_lines;
    std::int64_t m_start = 0;
};

// One pass over UTF-8 text that records its lines and, when `validate`, checks that it is
// well-formed. Returns false (lines then incomplete) at the first ill-formed sequence.
template <bool validate> bool scanUTF8(std::string_view text, std::vector<LineRecord>& lines)
{
    constexpr std::size_t illFormed = std::string_view::npos;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    LineCollector collector(lines, text);

    // Handles the byte at `at` and returns the position after it (after its character or its
    // CR LF), or `illFormed`.
    const auto step = [&](std::size_t at) -> std::size_t {
        const unsigned char byte = data[at];
        if (byte == 0x0A) {
            collector.lineBreak(static_cast<std::int64_t>(at), LineEnding::lf, 1);
            return at + 1;
        }
        if (byte == 0x0D) {
            const bool crlf = at + 1 < size && data[at + 1] == 0x0A;
            collector.lineBreak(static_cast<std::int64_t>(at), crlf ? LineEnding::crlf : LineEnding::cr, crlf ? 2 : 1);
            return at + (crlf ? 2 : 1);
        }
        if (!validate || byte < 0x80)
            return at + 1;
        const std::size_t length = wellFormedSequenceLength(data + at, size - at);
        return length == 0 ? illFormed : at + length;
    };

    std::size_t position = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a mask marks the line breaks (and, when validating, the bytes from
    // 0x80); only the marked bytes are looked at one by one.
    const __m128i lineFeeds = _mm_set1_epi8(0x0A);
    const __m128i carriageReturns = _mm_set1_epi8(0x0D);
    while (position + 16 <= size) {
        const std::size_t base = position;
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base));
        __m128i marked = _mm_or_si128(_mm_cmpeq_epi8(chunk, lineFeeds), _mm_cmpeq_epi8(chunk, carriageReturns));
        if constexpr (validate)
            marked = _mm_or_si128(marked, chunk); // the high bit of a byte from 0x80
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(marked));
        position = base + 16;
        while (mask) {
            const std::size_t next = step(base + static_cast<std::size_t>(std::countr_zero(mask)));
            if (next == illFormed)
                return false;
            if (next >= base + 16) {
                position = next;
                break;
            }
            mask &= ~0U << (next - base); // bytes before `next` are done
        }
    }
#else
    while (position < size) {
        // Eight bytes at a time up to the next marked byte.
        if constexpr (std::endian::native == std::endian::little) {
            while (position + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, data + position, 8);
                const std::uint64_t flags = lineBreakFlags(word) | (validate ? word & highBits : 0);
                if (flags) {
                    position += bytesBeforeFlag(flags);
                    break;
                }
                position += 8;
            }
        }
        if (position >= size)
            break;
        position = step(position);
        if (position == illFormed)
            return false;
    }
#endif
    while (position < size) {
        position = step(position);
        if (position == illFormed)
            return false;
    }
    collector.finish(static_cast<std::int64_t>(size));
    return true;
}

// Writes one code point as UTF-8 at `out` and returns the number of bytes written.
inline std::size_t putUTF8(char* out, char32_t scalar)
{
    if (scalar < 0x80) {
        out[0] = static_cast<char>(scalar);
        return 1;
    }
    if (scalar < 0x800) {
        out[0] = static_cast<char>(0xC0 | (scalar >> 6));
        out[1] = static_cast<char>(0x80 | (scalar & 0x3F));
        return 2;
    }
    if (scalar < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (scalar >> 12));
        out[1] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (scalar & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (scalar >> 18));
    out[1] = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (scalar & 0x3F));
    return 4;
}

// Decodes UTF-16 of one byte order to UTF-8 into `file`, recording lines and unpaired surrogates
// in the same pass. A last odd byte is set aside.
template <bool bigEndian> void decodeUTF16(std::string_view input, TextFile& file)
{
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    const std::size_t unitCount = input.size() / 2;
    const auto unitAt = [in](std::size_t index) -> char32_t {
        return bigEndian ? (char32_t(in[2 * index]) << 8) | in[2 * index + 1]
                         : char32_t(in[2 * index]) | (char32_t(in[2 * index + 1]) << 8);
    };

    LineCollector collector(file.lines, input);
    // Every code unit becomes at most three bytes (a pair of four bytes is two units).
    file.bytes.resize_and_overwrite(unitCount * 3, [&](char* out, std::size_t) {
        std::size_t written = 0;
        std::size_t index = 0;
        while (index < unitCount) {
            if constexpr (std::endian::native == std::endian::little) {
                // Four ASCII units that are not line breaks at a time.
                constexpr std::uint64_t notAscii = bigEndian ? 0x80FF80FF80FF80FFULL : 0xFF80FF80FF80FF80ULL;
                while (index + 4 <= unitCount) {
                    std::uint64_t word;
                    std::memcpy(&word, in + 2 * index, 8);
                    if (word & notAscii)
                        break;
                    if constexpr (bigEndian)
                        word >>= 8;
                    word = (word | (word >> 8)) & 0x0000FFFF0000FFFFULL;
                    const auto packed = static_cast<std::uint32_t>(word | (word >> 16));
                    const std::uint32_t flags = lineBreakFlags32(packed);
                    const std::size_t quiet = flags ? bytesBeforeFlag(flags) : 4;
                    std::memcpy(out + written, &packed, 4);
                    written += quiet;
                    index += quiet;
                    if (flags)
                        break;
                }
                if (index >= unitCount)
                    break;
            }

            const char32_t unit = unitAt(index);
            if (unit == 0x0A) {
                collector.lineBreak(static_cast<std::int64_t>(written), LineEnding::lf, 1);
                out[written++] = '\n';
                ++index;
            } else if (unit == 0x0D) {
                const bool crlf = index + 1 < unitCount && unitAt(index + 1) == 0x0A;
                collector.lineBreak(
                    static_cast<std::int64_t>(written), crlf ? LineEnding::crlf : LineEnding::cr, crlf ? 2 : 1);
                out[written++] = '\r';
                if (crlf)
                    out[written++] = '\n';
                index += crlf ? 2 : 1;
            } else if (unit < 0xD800 || unit >= 0xE000) {
                written += putUTF8(out + written, unit);
                ++index;
            } else if (unit < 0xDC00 && index + 1 < unitCount && unitAt(index + 1) >= 0xDC00
                && unitAt(index + 1) < 0xE000) {
                const char32_t scalar = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(index + 1) - 0xDC00);
                written += putUTF8(out + written, scalar);
                index += 2;
            } else {
                file.loneSurrogates.push_back({ static_cast<std::int64_t>(written), static_cast<std::uint16_t>(unit) });
                written += putUTF8(out + written, replacementCharacter);
                ++index;
            }
        }
        return written;
    });
    collector.finish(static_cast<std::int64_t>(file.bytes.size()));
    if (input.size() % 2 != 0)
        file.oddTrailingByte = static_cast<std::uint8_t>(input.back());
}

// Latin-1 to UTF-8 with line records, in one pass.
void decodeLatin1(std::string_view input, TextFile& file)
{
    const char* in = input.data();
    const std::size_t size = input.size();
    LineCollector collector(file.lines, input);
    file.bytes.resize_and_overwrite(size * 2, [&](char* out, std::size_t) {
        std::size_t written = 0;
        std::size_t position = 0;
        while (position < size) {
            if constexpr (std::endian::native == std::endian::little) {
                // Copy eight bytes at a time up to the next line break or byte from 0x80.
                while (position + 8 <= size) {
                    std::uint64_t word;
                    std::memcpy(&word, in + position, 8);
                    const std::uint64_t flags = lineBreakFlags(word) | (word & highBits);
                    const std::size_t quiet = flags ? bytesBeforeFlag(flags) : 8;
                    std::memcpy(out + written, &word, 8); // room: the output holds two bytes per input byte
                    written += quiet;
                    position += quiet;
                    if (flags)
                        break;
                }
            }
            if (position >= size)
                break;
            const auto byte = static_cast<unsigned char>(in[position]);
            if (byte == 0x0A) {
                collector.lineBreak(static_cast<std::int64_t>(written), LineEnding::lf, 1);
                out[written++] = '\n';
                ++position;
            } else if (byte == 0x0D) {
                const bool crlf = position + 1 < size && in[position + 1] == 0x0A;
                collector.lineBreak(
                    static_cast<std::int64_t>(written), crlf ? LineEnding::crlf : LineEnding::cr, crlf ? 2 : 1);
                out[written++] = '\r';
                if (crlf)
                    out[written++] = '\n';
                position += crlf ? 2 : 1;
            } else if (byte < 0x80) {
                out[written++] = static_cast<char>(byte);
                ++position;
            } else {
                out[written++] = static_cast<char>(0xC0 | (byte >> 6));
                out[written++] = static_cast<char>(0x80 | (byte & 0x3F));
                ++position;
            }
        }
        return written;
    });
    collector.finish(static_cast<std::int64_t>(file.bytes.size()));
}

// Takes `input` (a suffix of `*owned` when the caller handed over its buffer) as the UTF-8 bytes.
void takeBytes(TextFile& file, std::string_view input, std::string* owned)
{
    if (!owned) {
        file.bytes.assign(input);
        return;
    }
    owned->erase(0, owned->size() - input.size());
    file.bytes = std::move(*owned);
}

std::expected<TextFile, DiffError> decode(
    std::string_view input, std::string* owned, std::int64_t maxBytes, const TextFile::Form* form = nullptr)
{
    const auto byteCount = static_cast<std::int64_t>(input.size());
    const std::int64_t limit = std::min(maxBytes, TextFile::maxInputBytes);
    if (byteCount > limit)
        return std::unexpected(DiffError::inputTooLarge(byteCount, limit));

    TextFile file;
    // Bytes of a known form without a mark: read in that form. (With a mark, the mark leads them
    // and tells the form as it does for any file.)
    if (form && !form->hadBOM) {
        switch (form->encoding) {
        case TextEncoding::utf8:
            if (!hasZeroByteInWindow(input) && scanUTF8<true>(input, file.lines)) {
                takeBytes(file, input, owned);
                return file;
            }
            file.lines.clear();
            break;
        case TextEncoding::utf16LE:
            file.encoding = TextEncoding::utf16LE;
            decodeUTF16<false>(input, file);
            return file;
        case TextEncoding::utf16BE:
            file.encoding = TextEncoding::utf16BE;
            decodeUTF16<true>(input, file);
            return file;
        case TextEncoding::latin1:
            if (hasZeroByteInWindow(input))
                return std::unexpected(DiffError::binaryContent());
            file.encoding = TextEncoding::latin1;
            decodeLatin1(input, file);
            return file;
        }
    }
    const auto startsWith = [&](std::string_view mark) { return input.starts_with(mark); };

    if (startsWith("\xEF\xBB\xBF")) {
        const std::string_view rest = input.substr(3);
        if (hasZeroByteInWindow(rest))
            return std::unexpected(DiffError::binaryContent());
        file.encoding = TextEncoding::utf8;
        file.hadBOM = true;
        scanUTF8<false>(rest, file.lines);
        takeBytes(file, rest, owned);
        return file;
    }
    if (startsWith("\xFE\xFF")) {
        file.encoding = TextEncoding::utf16BE;
        file.hadBOM = true;
        decodeUTF16<true>(input.substr(2), file);
        return file;
    }
    if (startsWith("\xFF\xFE")) {
        file.encoding = TextEncoding::utf16LE;
        file.hadBOM = true;
        decodeUTF16<false>(input.substr(2), file);
        return file;
    }

    const bool zeroByteInWindow = hasZeroByteInWindow(input);
    if (zeroByteInWindow) {
        if (isWellFormedUTF8(input))
            return std::unexpected(DiffError::binaryContent());
    } else if (scanUTF8<true>(input, file.lines)) {
        file.encoding = TextEncoding::utf8;
        takeBytes(file, input, owned);
        return file;
    } else {
        file.lines.clear();
    }

    if (const auto order = TextFile::guessUTF16ByteOrder(input)) {
        file.encoding = *order;
        if (*order == TextEncoding::utf16BE)
            decodeUTF16<true>(input, file);
        else
            decodeUTF16<false>(input, file);
        return file;
    }
    if (zeroByteInWindow)
        return std::unexpected(DiffError::binaryContent());
    file.encoding = TextEncoding::latin1;
    decodeLatin1(input, file);
    return file;
}

} // namespace

std::expected<TextFile, DiffError> TextFile::fromData(std::string data, std::int64_t maxBytes)
{
    return decode(data, &data, maxBytes);
}

std::expected<TextFile, DiffError> TextFile::fromData(std::string data, std::int64_t maxBytes, Form form)
{
    return decode(data, &data, maxBytes, &form);
}

std::expected<TextFile, DiffError> TextFile::fromBytes(std::string_view data, std::int64_t maxBytes)
{
    return decode(data, nullptr, maxBytes);
}

std::expected<TextFile, DiffError> TextFile::fromBytes(std::span<const std::uint8_t> data, std::int64_t maxBytes)
{
    return decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), nullptr, maxBytes);
}

static_assert(TextFile::contentKindBytes == 3 + binaryWindow && utf16GuessWindow <= binaryWindow);

TextFile::ContentKind TextFile::contentKind(std::string_view head)
{
    if (head.starts_with("\xEF\xBB\xBF"))
        return hasZeroByteInWindow(head.substr(3)) ? ContentKind::binary : ContentKind::text;
    if (head.starts_with("\xFE\xFF") || head.starts_with("\xFF\xFE") || !hasZeroByteInWindow(head))
        return ContentKind::text;
    // Decoding tries UTF-8 before the UTF-16 guess: without a guess the file is binary whatever it
    // holds further on, with one only when it is UTF-8 throughout.
    return guessUTF16ByteOrder(head) ? ContentKind::binaryIfWellFormedUTF8 : ContentKind::binary;
}

std::optional<std::string> TextFile::line(std::int64_t index) const
{
    if (index < 0 || index >= static_cast<std::int64_t>(lines.size()))
        return std::nullopt;
    return repairedUTF8(contentBytes(lines[static_cast<std::size_t>(index)]));
}

std::string_view TextFile::linesBytes(std::int64_t from, std::int64_t to) const
{
    if (from >= to)
        return {};
    const LineRecord& first = lines[static_cast<std::size_t>(from)];
    const LineRecord& last = lines[static_cast<std::size_t>(to - 1)];
    const auto start = static_cast<std::size_t>(first.content().lowerBound);
    const std::size_t end = static_cast<std::size_t>(last.content().upperBound) + lineEndingBytes(last.ending()).size();
    return std::string_view(bytes).substr(start, end - start);
}

bool TextFile::sameLinesBytes(std::int64_t from, const TextFile& other, std::int64_t otherFrom, std::int64_t count) const
{
    const LineRecord* a = lines.data() + from;
    const LineRecord* b = other.lines.data() + otherFrom;
    for (std::int64_t k = 0; k < count; ++k)
        if (a[k].ending() != b[k].ending() || a[k].content().count() != b[k].content().count())
            return false;
    // Records cover their bytes exactly, so equal lengths and breaks put the lines at the same
    // places of two equal blocks.
    return linesBytes(from, from + count) == other.linesBytes(otherFrom, otherFrom + count);
}

std::optional<TextEncoding> TextFile::guessUTF16ByteOrder(std::string_view data)
{
    if (data.size() < 2)
        return std::nullopt;
    const std::size_t window = std::min(data.size(), utf16GuessWindow);
    std::size_t evenZeros = 0;
    std::size_t oddZeros = 0;
    for (std::size_t index = 0; index + 1 < window; index += 2) {
        evenZeros += data[index] == 0;
        oddZeros += data[index + 1] == 0;
    }
    const std::size_t threshold = window / 8;
    if (oddZeros > threshold && 2 * evenZeros < oddZeros)
        return TextEncoding::utf16LE;
    if (evenZeros > threshold && 2 * oddZeros < evenZeros)
        return TextEncoding::utf16BE;
    return std::nullopt;
}

std::string TextFile::latin1ToUTF8(std::string_view data)
{
    TextFile file;
    decodeLatin1(data, file);
    return std::move(file.bytes);
}

std::vector<LineRecord> TextFile::splitLines(std::string_view utf8)
{
    std::vector<LineRecord> lines;
    scanUTF8<false>(utf8, lines);
    return lines;
}

} // namespace tavlon
