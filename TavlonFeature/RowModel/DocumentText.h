#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <string_view>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringView>

#include "LargeMemory.h"
#include "LineEnding.h"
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
        // Sized exactly: `resize` from empty would round a long text's room up to a power of two.
        text_ = QString(static_cast<qsizetype>(std::max<std::int64_t>(byteCapacity + rowCount, 0)), Qt::Uninitialized);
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


// The line a row shows: its content bytes and ending; `isLine` false for a filler.
struct ShownBytes {
    std::string_view bytes;
    LineEnding ending = LineEnding::none;
    bool isLine = false;
};

// What `writeRowsInParts` wrote.
struct WrittenRows {
    std::int64_t maxLineLength = 0;
    // False when the build was cancelled: the text, offsets and endings then stop at a row reached.
    bool complete = true;
};

// Rows from which a long text is written in parts on several threads rather than in one pass.
inline constexpr std::int64_t rowsWorthADecodingThread = 100'000;

// `count` rows cut in up to `threads` parts of at least `rowsWorthADecodingThread` rows each (one
// part below that): `Part` has `first` and `end` and is otherwise value-initialized.
template <class Part> std::vector<Part> rowParts(std::int64_t count, std::int64_t threads)
{
    const std::int64_t partCount
        = std::clamp<std::int64_t>(count / rowsWorthADecodingThread, 1, std::max<std::int64_t>(threads, 1));
    std::vector<Part> parts(static_cast<std::size_t>(partCount));
    for (std::int64_t k = 0; k < partCount; ++k) {
        parts[static_cast<std::size_t>(k)].first = count * k / partCount;
        parts[static_cast<std::size_t>(k)].end = count * (k + 1) / partCount;
    }
    return parts;
}

// Runs `work(part, isFirst)` on every part at once: the first on the calling thread, the others
// on threads of their own; returns when all are done.
template <class Part, class Work> void inParts(std::vector<Part>& parts, const Work& work)
{
    std::vector<std::future<void>> others;
    for (std::size_t k = 1; k < parts.size(); ++k)
        others.push_back(std::async(std::launch::async, [&parts, &work, k] { work(parts[k], false); }));
    work(parts[0], true);
    for (std::future<void>& other : others)
        other.get();
}

// Writes the text of `count` rows (each the decoded bytes `shown(row)` gives, or empty, then one
// line feed) with their start offsets and endings, decoding up to four parts of the rows at once.
// Each part decodes into its own stretch of one string sized for the bytes of every row (decoding
// never yields more code units than bytes), so the text is never held twice; stretches that
// decoded shorter than their bytes are then moved down in order and the string cut to its length.
// `alsoForRow(row)` is called for each row written, in its part, for the caller's own per-row
// tables. `isCancelled` is asked by the first part at its checkpoints, and the other parts stop
// with it. `shown` and `alsoForRow` are called from all parts' threads at once.
template <class Shown, class AlsoForRow>
WrittenRows writeRowsInParts(std::int64_t count, const Shown& shown, const AlsoForRow& alsoForRow, QString& text,
    std::vector<std::int64_t>& charStartOffsets, std::vector<LineEnding>& lineEndings,
    const std::function<bool()>& isCancelled, std::int64_t threads = 4)
{
    // One cache line each: parts written from different threads must not share one.
    struct alignas(64) Part {
        std::int64_t first = 0;
        std::int64_t end = 0;
        // Room for the part's rows, and where it starts with every part before it at full room.
        std::int64_t room = 0;
        std::int64_t roomStart = 0;
        std::int64_t written = 0;
        std::int64_t reached = 0;
        std::int64_t maxLineLength = 0;
        bool complete = true;
    };
    std::vector<Part> parts = rowParts<Part>(count, threads);

    inParts(parts, [&](Part& part, bool) {
        std::int64_t room = 0;
        for (std::int64_t i = part.first; i < part.end; ++i)
            room += static_cast<std::int64_t>(shown(i).bytes.size()) + 1;
        part.room = room;
    });
    std::int64_t room = 0;
    for (Part& part : parts) {
        part.roomStart = room;
        room += part.room;
    }
    // A text handed in takes the rows when it is large enough and nothing else shares it: its
    // pages are resident already, so the new text costs no new memory and no page faults.
    if (text.isDetached() && text.capacity() >= room) {
        text.resize(static_cast<qsizetype>(room));
    } else {
        text = QString(); // let go first, so the two are never held at once
        text = QString(static_cast<qsizetype>(room), Qt::Uninitialized);
        // Written whole on this thread when there is one part: its pages mapped in at once cost
        // less than a fault each. Parts on several threads fault theirs in side by side instead.
        if (parts.size() == 1)
            populateForWriting(text.constData(), static_cast<std::size_t>(room) * sizeof(QChar));
    }
    if (parts.size() == 1) {
        reserveWritten(charStartOffsets, static_cast<std::size_t>(count));
        reserveWritten(lineEndings, static_cast<std::size_t>(count));
    }
    charStartOffsets.resize(static_cast<std::size_t>(count));
    lineEndings.resize(static_cast<std::size_t>(count));
    QChar* const begin = text.data();
    std::atomic<bool> stopped { false };

    // Each part's offsets are first relative to its own start.
    inParts(parts, [&](Part& part, bool asksCancel) {
        LineDecoder decoder;
        QChar* const partBegin = begin + part.roomStart;
        QChar* out = partBegin;
        // Kept in locals, stored in the part once at the end.
        std::int64_t reached = part.end;
        std::int64_t maxLineLength = 0;
        for (std::int64_t i = part.first; i < part.end; ++i) {
            if (isCancellationCheckpoint(i)) {
                if (asksCancel && isCancelled && isCancelled())
                    stopped.store(true, std::memory_order_relaxed);
                if (stopped.load(std::memory_order_relaxed)) {
                    part.complete = false;
                    reached = i;
                    break;
                }
            }
            const ShownBytes line = shown(i);
            // Rows showing lines that follow each other in one file, each but the last ending in
            // a line feed, are one stretch of the file's bytes with the rows' line feeds already
            // in it: ASCII stretches are widened at once (the run stops before a checkpoint).
            std::int64_t runEnd = i + 1;
            std::string_view run = line.bytes;
            if (line.isLine) {
                ShownBytes last = line;
                while (runEnd < part.end && !isCancellationCheckpoint(runEnd) && last.ending == LineEnding::lf) {
                    const ShownBytes next = shown(runEnd);
                    if (!next.isLine || last.bytes.data() + last.bytes.size() + 1 != next.bytes.data())
                        break;
                    last = next;
                    ++runEnd;
                }
                run = std::string_view(line.bytes.data(),
                    static_cast<std::size_t>(last.bytes.data() + last.bytes.size() - line.bytes.data()));
            }
            if (runEnd - i > 1 && LineText::isASCII(run)) {
                const std::int64_t runStart = out - partBegin;
                out = decoder.append(out, run);
                *out++ = QChar(u'\n');
                for (std::int64_t k = i; k < runEnd; ++k) {
                    const ShownBytes shownLine = k == i ? line : shown(k);
                    const auto at = static_cast<std::size_t>(k);
                    charStartOffsets[at] = runStart + (shownLine.bytes.data() - run.data());
                    lineEndings[at] = shownLine.ending;
                    maxLineLength = std::max<std::int64_t>(maxLineLength, static_cast<std::int64_t>(shownLine.bytes.size()));
                    alsoForRow(k);
                }
                i = runEnd - 1;
                continue;
            }
            for (std::int64_t k = i; k < runEnd; ++k) {
                const ShownBytes shownLine = k == i ? line : shown(k);
                const auto at = static_cast<std::size_t>(k);
                charStartOffsets[at] = out - partBegin;
                if (shownLine.isLine) {
                    QChar* start = out;
                    out = decoder.append(out, shownLine.bytes);
                    maxLineLength = std::max<std::int64_t>(maxLineLength, out - start);
                }
                lineEndings[at] = shownLine.isLine ? shownLine.ending : LineEnding::none;
                *out++ = QChar(u'\n');
                alsoForRow(k);
            }
            i = runEnd - 1;
        }
        part.reached = reached;
        part.maxLineLength = maxLineLength;
        part.written = out - partBegin;
    });

    WrittenRows result;
    if (stopped.load()) {
        // Part 0 starts the text, so what it wrote is already in place.
        result.complete = false;
        charStartOffsets.resize(static_cast<std::size_t>(parts[0].reached));
        lineEndings.resize(static_cast<std::size_t>(parts[0].reached));
        text.truncate(static_cast<qsizetype>(parts[0].written));
        return result;
    }
    std::int64_t length = 0;
    for (const Part& part : parts) {
        // Never past the part's room, so moving parts down in order never overwrites one not moved yet.
        if (length != part.roomStart)
            std::memmove(begin + length, begin + part.roomStart, static_cast<std::size_t>(part.written) * sizeof(QChar));
        if (length != 0)
            for (std::int64_t i = part.first; i < part.end; ++i)
                charStartOffsets[static_cast<std::size_t>(i)] += length;
        length += part.written;
        result.maxLineLength = std::max(result.maxLineLength, part.maxLineLength);
    }
    text.truncate(static_cast<qsizetype>(length));
    return result;
}

} // namespace tavlon::detail
