#pragma once

#include "RowModel/MeasureCache.h"

#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QThreadPool;

namespace tavlon::RowMeasurer {

// What one measurement of a pane asks for.
struct Request {
    QString text; // the pane text, every row followed by a line feed
    std::span<const std::int64_t> rowStarts; // UTF-16 offset of each row in the text
    std::int64_t rowCount = 0;
    std::optional<QString> fontFamily; // none: the system monospaced font
    double containerWidth = 0;
    double fontSize = 0;
    double lineHeight = 0;
    std::int64_t tabWidth = 4; // in digit widths
    // Set by the owner when the result is no longer wanted: measuring stops early. None: never.
    std::shared_ptr<const std::atomic<bool>> cancelled;
    // Whether the counts are kept in (and looked up in) MeasureCache::shared(), which keeps a
    // share of the text: an owner that edits its text in place measures without it, or its first
    // edit would copy the whole text.
    bool cached = true;
    // Very long rows not wrapped lately count what their length suggests (see `measureRows`).
    bool guessesLongRows = false;
    // The document `text` is the text of, when no edit changes it in place: a very long row's kept
    // lines are then looked up by a hash of the row worked out once (see `LongRowWrap::FixedText`).
    std::weak_ptr<const void> textOwner;
};

// The number of wrapped lines of each row (each at least 1) when the text is wrapped at word
// boundaries, or anywhere inside words too long for a line, at the container width. Only rows
// that can wrap are laid out, in parallel on the global thread pool; the calling thread takes
// chunks too and returns when all are done. Recent results are kept in MeasureCache::shared().
// Safe to call from any thread, pool threads included.
std::vector<std::int64_t> measure(const Request& request);

// The same, but nothing once the request's cancel flag is set (a partial result is neither
// returned nor cached).
std::optional<std::vector<std::int64_t>> measureUnlessCancelled(const Request& request);

// The counts of rows [first, last) only (clamped to the rows), laid out on the calling thread
// without the cache: the rows a view shows while the rest are measured in the background. A very
// long row is not wrapped here: it counts the lines of its last wrap at this width and font when
// that is kept (`LongRowWrap::keptRowStarts`), else what its length suggests.
std::vector<std::int64_t> measureRows(const Request& request, std::int64_t first, std::int64_t last);

// A cheap guess of every row's count, reading only the row starts: the row's length in digit
// widths over the character limit, at least 1. Exact for printable ASCII rows without long words.
std::vector<std::int64_t> estimatedCounts(const Request& request);

// The pool measuring runs on, background measures of whole panes included. It is not the
// application's global pool: Qt's raster painting splits large fills across that one's threads and
// waits for them, so a long measure there would stall painting on the main thread. Its threads run
// at low priority.
QThreadPool* pool();

// The cache key of a request.
MeasureKey keyFor(const Request& request);

// How many digit widths fit on a line of the container.
std::int64_t characterLimit(double containerWidth, double digitWidth);

// The rows that need layout: longer than the character limit, or holding any code unit outside
// printable ASCII (tabs, control characters, anything non-ASCII). The row's line feed is not
// part of it.
std::vector<std::int64_t> rowsNeedingLayout(
    const QString& text, std::span<const std::int64_t> rowStarts, std::int64_t rowCount, std::int64_t characterLimit);

// Sizes of the consecutive chunks the picked rows are measured in: at most one per processor and
// a second chunk only from 1500 picked rows on; all of equal size but the last.
std::vector<std::int64_t> chunkSizes(std::int64_t pickedRows, std::int64_t activeProcessors);

} // namespace tavlon::RowMeasurer
