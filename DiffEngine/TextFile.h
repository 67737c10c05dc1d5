#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DiffError.h"
#include "LineEnding.h"
#include "Limits.h"
#include "LineRecord.h"
#include "TextEncoding.h"

namespace tavlon {

// A compared or merged text: the file's bytes decoded to UTF-8 and split into line records,
// together with the encoding and byte-order mark the file had, so that an edited text can be
// written back in the same form.
//
// Decoding decides the encoding from the bytes alone: a byte-order mark, then UTF-8 validity, then
// a UTF-16 guess, with Latin-1 as the last resort. It refuses input above the caller's limit and
// input that looks binary, and splits lines on LF, CR LF and lone CR. Text is held once; no
// per-line string exists until a line is asked for.
struct TextFile {
    // A UTF-16 code unit that had no partner and was decoded as U+FFFD.
    struct LoneSurrogate {
        std::int64_t offset = 0; // where its U+FFFD (EF BF BD) starts in `bytes`
        std::uint16_t unit = 0;
        bool operator==(const LoneSurrogate&) const = default;
    };

    // The text as UTF-8, without any byte-order mark, line breaks included. After a UTF-8
    // byte-order mark the bytes are kept exactly as read, even where they are not well-formed.
    std::string bytes;
    // One record per line, in order, covering `bytes` exactly. Only the last may end with `none`.
    std::vector<LineRecord> lines;
    TextEncoding encoding = TextEncoding::utf8;
    // Whether the file began with a byte-order mark; never true for Latin-1.
    bool hadBOM = false;

    // What UTF-8 cannot carry of a UTF-16 file, kept so that lines the user did not edit are
    // written back exactly as they were read: the unpaired surrogates (ascending offsets) and a
    // last odd byte that formed no code unit.
    std::vector<LoneSurrogate> loneSurrogates;
    std::optional<std::uint8_t> oddTrailingByte;

    // The most bytes decoding takes, whatever larger limit a caller asks for: decoded to UTF-8 a
    // text at most doubles (Latin-1 two bytes per byte, UTF-16 three per two), so every offset of
    // its line records fits their 32 bits.
    static constexpr std::int64_t maxInputBytes = maxComparisonInputBytes;
    static_assert(2 * maxInputBytes <= LineRecord::maxOffset);

    // The form a text is written in: its encoding and whether a byte-order mark leads it.
    struct Form {
        TextEncoding encoding = TextEncoding::utf8;
        bool hadBOM = false;
        bool operator==(const Form&) const = default;
    };
    Form form() const { return { encoding, hadBOM }; }

    // Decodes a file's bytes. Fails with `inputTooLarge` when there are more than `maxBytes`
    // bytes, or more than `maxInputBytes` (exactly the limit is accepted; the error names the
    // limit applied), and with `binaryContent` when they are not text.
    // Takes the buffer by value so that a caller that moves it in saves a copy.
    static std::expected<TextFile, DiffError> fromData(std::string data, std::int64_t maxBytes);
    static std::expected<TextFile, DiffError> fromBytes(std::string_view data, std::int64_t maxBytes);
    static std::expected<TextFile, DiffError> fromBytes(std::span<const std::uint8_t> data, std::int64_t maxBytes);
    // Decodes bytes that `encode` of a file of `form` wrote (an edited text held for comparing):
    // they are read in that form, not judged again by what they show, since an edit can take out
    // what showed it (Latin-1 without its accented letters reads as UTF-8, a Latin-1 text that now
    // begins with "ÿþ" as UTF-16 behind a mark, UTF-16 without a mark that became ASCII as binary
    // content). UTF-8 that is not well-formed or holds a 0x00 byte in the first bytes, and bytes
    // that lack the form's mark, are decoded as `fromData` decodes them.
    static std::expected<TextFile, DiffError> fromData(std::string data, std::int64_t maxBytes, Form form);

    // The content of line `index` as a string, ill-formed sequences replaced by U+FFFD; nothing when
    // `index` is out of range.
    std::optional<std::string> line(std::int64_t index) const;
    // The raw content bytes of a line record of this file, line break excluded.
    std::string_view contentBytes(const LineRecord& record) const
    {
        return std::string_view(bytes).substr(
            static_cast<std::size_t>(record.content().lowerBound), static_cast<std::size_t>(record.content().count()));
    }
    // Whether line `index` of this file and line `otherIndex` of `other` are the same bytes, content
    // and line break; both indexes must be in range.
    bool sameLineBytes(std::int64_t index, const TextFile& other, std::int64_t otherIndex) const
    {
        const LineRecord& a = lines[static_cast<std::size_t>(index)];
        const LineRecord& b = other.lines[static_cast<std::size_t>(otherIndex)];
        return a.ending() == b.ending() && contentBytes(a) == other.contentBytes(b);
    }
    // The bytes of lines [from, to), line breaks included; the range must lie within `lines`.
    std::string_view linesBytes(std::int64_t from, std::int64_t to) const;
    // Whether the `count` lines from `from` of this file and from `otherFrom` of `other` are the
    // same bytes, content and line break, line for line; both ranges must lie within the lines.
    // Compares the lines' lengths and breaks, then their bytes as one block.
    bool sameLinesBytes(std::int64_t from, const TextFile& other, std::int64_t otherFrom, std::int64_t count) const;
    // True when there are no lines or the last line ends with a line break.
    bool endsWithLineBreak() const { return lines.empty() || lines.back().ending() != LineEnding::none; }

    // --- Writing back ---

    // The most frequent line break; ties go to LF, then CR LF; LF when no line has one.
    LineEnding dominantEnding() const;
    // One line break per edited line: lines that still match the top or the bottom of the file
    // keep their own, every other line gets the dominant one, and a file that did not end with a
    // line break still does not.
    std::vector<LineEnding> lineEndingsForEdit(std::span<const std::string> editedLines) const;
    // The bytes of the whole file for the edited lines (UTF-8 strings, one per line, without line
    // breaks), in the file's encoding, with its byte-order mark. Edited lines equal to the line
    // they stand for are written with that line's original bytes. Fails, writing nothing, when
    // the encoding cannot hold some character.
    std::expected<std::string, TextEncodeError> encode(std::span<const std::string> editedLines) const;
    // The bytes of the text as it was read, unchanged.
    std::expected<std::string, TextEncodeError> encoded() const;

    // --- Telling binary content from the first bytes ---

    // What the first bytes of a file tell of its decoding: it decodes as text; it is binary
    // content; or it is binary content exactly when the whole file is well-formed UTF-8 (0x00
    // bytes at its start that a UTF-16 guess reads as text, unless the file is UTF-8 throughout).
    enum class ContentKind { text, binary, binaryIfWellFormedUTF8 };
    // How many first bytes tell it: a byte-order mark and the window looked at for 0x00 bytes.
    static constexpr std::size_t contentKindBytes = 3 + 8192;
    // The kind told by the first `contentKindBytes` bytes of a file, or all of them when it has
    // fewer; the same decision decoding the whole file makes.
    static ContentKind contentKind(std::string_view head);

    // --- Decoding steps ---

    static bool isValidUTF8(std::string_view data) { return isWellFormedUTF8(data); }
    // A byte order for UTF-16 without a byte-order mark, guessed from where 0x00 bytes stand in the
    // first 4096 bytes; `utf16LE`, `utf16BE`, or nothing.
    static std::optional<TextEncoding> guessUTF16ByteOrder(std::string_view data);
    static std::string latin1ToUTF8(std::string_view data);
    // The line records of UTF-8 text of at most `LineRecord::maxOffset` bytes.
    static std::vector<LineRecord> splitLines(std::string_view utf8);

    bool operator==(const TextFile&) const = default;
};

} // namespace tavlon
