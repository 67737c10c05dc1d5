#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringView>

#include "RowModel/LineText.h"
#include "RowModel/PaneDocument.h"
#include "TextFile.h"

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

// For each line of `file`, the row of `source` (a document of the same file) that shows it; -1
// where none does. Lets another document of the file copy the decoded text of its lines.
inline std::vector<std::int32_t> rowsShowingLines(const PaneDocument& source, const TextFile& file)
{
    std::vector<std::int32_t> result(file.lines.size(), -1);
    const auto rows = std::min(source.rows.size(), source.charStartOffsets.size());
    for (std::size_t row = 0; row < rows; ++row)
        if (const std::optional<std::int64_t> line = source.rows[row].line();
            line && *line >= 0 && *line < static_cast<std::int64_t>(result.size()))
            result[static_cast<std::size_t>(*line)] = static_cast<std::int32_t>(row);
    return result;
}

// The text of a row of a document, its line feed not counted.
inline QStringView rowView(const PaneDocument& document, std::int64_t row)
{
    return QStringView(document.text).mid(document.rowStart(row), document.rowLength(row));
}

// How often a long build asks whether it was cancelled: before row 0 and every 16,384th row.
inline bool isCancellationCheckpoint(std::int64_t row)
{
    return (row & 0x3FFF) == 0;
}

} // namespace tavlon::detail
