#pragma once

#include <cstdint>
#include <string_view>

#include <QtCore/QString>
#include <QtCore/QStringDecoder>

namespace tavlon {

// Decodes the UTF-8 bytes of lines into UTF-16 the way every pane shows them and the engine reads
// them: each maximal ill-formed subpart becomes one U+FFFD (E2 82 41 reads as U+FFFD "A"), and a
// U+FEFF at the start of a line is kept as a character (the file's own byte-order mark was
// removed when the file was read). Not thread-safe: one decoder per thread.
class LineDecoder {
public:
    LineDecoder();

    // Writes the UTF-16 form of `bytes` at `out` and returns the end of what it wrote. Never writes
    // more code units than `bytes` has bytes, so `bytes.size()` units of room are always enough.
    QChar* append(QChar* out, std::string_view bytes);
    // The UTF-16 form of `bytes`.
    QString decoded(std::string_view bytes);

private:
    QStringDecoder decoder_;
};

// Converts byte offsets of one line's UTF-8 content to UTF-16 offsets in its decoded text: the
// number of code units that the line's first n bytes decode to. Queries in increasing order cost
// one pass over the line in all; a query below the previous one starts again from the line's
// start. The line's bytes must outlive the converter.
class Utf16Offsets {
public:
    explicit Utf16Offsets(std::string_view line);

    // 0 for n at or below 0; n beyond the line counts the whole line.
    std::int64_t at(std::int64_t byteOffset);

private:
    std::int64_t decodedLength(std::int64_t byteCount);

    std::string_view line_;
    bool ascii_ = false;
    // A character boundary reached by earlier queries, and the code units before it.
    std::int64_t bytePosition_ = 0;
    std::int64_t units_ = 0;
};

namespace LineText {

// Whether every byte is below 0x80.
bool isASCII(std::string_view bytes);

} // namespace LineText

} // namespace tavlon
