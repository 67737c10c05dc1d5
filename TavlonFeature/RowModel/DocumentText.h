#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <QtCore/QString>
#include <QtCore/QStringView>

#include "RowModel/LineText.h"

namespace tavlon::detail {

// Writes the rows of a document's text: each row's decoded line followed by one line feed, written
// straight into a string sized once up front, with the row's start offset and length at hand.
class DocumentTextWriter {
public:
    // `byteCapacity`: the content bytes of all lines to be written; one line feed per row is
    // added to it, and decoding never yields more code units than it reads bytes.
    DocumentTextWriter(QString& text, std::int64_t byteCapacity, std::int64_t rowCount)
        : text_(text)
    {
        text_.resize(static_cast<qsizetype>(std::max<std::int64_t>(byteCapacity + rowCount, 0)));
        begin_ = text_.data();
        out_ = begin_;
    }

    // Where the next row starts, in UTF-16 code units.
    std::int64_t offset() const { return out_ - begin_; }

    // Appends a row showing `bytes` and returns its length in code units.
    std::int64_t appendRow(std::string_view bytes)
    {
        QChar* start = out_;
        out_ = decoder_.append(out_, bytes);
        const std::int64_t length = out_ - start;
        *out_++ = QChar(u'\n');
        return length;
    }

    // Appends a row showing text already decoded and returns its length in code units; it must be
    // no longer than the bytes it was decoded from, which the capacity counted.
    std::int64_t appendDecodedRow(QStringView decoded)
    {
        out_ = std::copy(decoded.begin(), decoded.end(), out_);
        *out_++ = QChar(u'\n');
        return decoded.size();
    }

    // Appends an empty row.
    void appendEmptyRow() { *out_++ = QChar(u'\n'); }

    // Cuts the text to what was written.
    void finish() { text_.truncate(out_ - begin_); }

private:
    QString& text_;
    QChar* begin_ = nullptr;
    QChar* out_ = nullptr;
    LineDecoder decoder_;
};

// How often a long build asks whether it was cancelled: before row 0 and every 16,384th row.
inline bool isCancellationCheckpoint(std::int64_t row)
{
    return (row & 0x3FFF) == 0;
}

} // namespace tavlon::detail
