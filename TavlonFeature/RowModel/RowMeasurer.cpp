/*
 * Works out how many lines each row of a text takes once wrapped to a container width. Every row
 * starts at one line, and only rows that are too long or hold something other than printable ASCII
 * go through layout. A full measure tries the cache, splits those rows into chunks and queues pool
 * jobs that share one box with the calling thread, which claims chunks too and then waits until
 * each is finished. Two lighter paths stay on the calling thread: one lays out a range of rows
 * without the cache, the other derives counts from row lengths alone.
 */
#include "RowModel/RowMeasurer.h"

#include "RowModel/LongRowWrap.h"
#include "Syntax/DiffPalette.h"

#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tavlon::RowMeasurer {

namespace {

// Most rows of real documents are short ASCII lines; only this many picked rows justify
// another thread.
constexpr std::int64_t rowsPerExtraChunk = 1500;

// The measuring jobs outrank ordinary background work: the calling thread is waiting.
constexpr int jobPriority = 1;

struct RowRange {
    qsizetype start = 0;
    qsizetype length = 0; // without the line feed
};

// Offsets are clamped to the text, and an index past the row starts reads as the text's end, so
// the last row needs no closing entry. For "ab\ncd\n" with starts 0 and 3, row 1 runs from 3 to 6
// and loses its line feed: length 2. `row` must not be negative.
RowRange rowRange(const QString& text, std::span<const std::int64_t> rowStarts, std::int64_t row)
{
    const qsizetype length = text.size();
    const auto at = [&](std::int64_t index) {
        return index < std::int64_t(rowStarts.size()) ? std::clamp<qsizetype>(rowStarts[std::size_t(index)], 0, length)
                                                      : length;
    };
    const qsizetype start = at(row);
    // Starts that are out of order give an empty row rather than a negative length.
    qsizetype end = std::max(start, at(row + 1));
    if (end > start && text.at(end - 1) == QLatin1Char('\n'))
        --end;
    return { start, end - start };
}

// The length is tested first, so a row over the limit is picked without scanning its characters.
// Tabs count as outside the printable range because their width depends on the column they start
// in.
bool needsLayout(const QString& text, RowRange range, std::int64_t characterLimit)
{
    if (range.length > characterLimit)
        return true;
    const QChar* units = text.constData() + range.start;
    return std::any_of(
        units, units + range.length, [](QChar unit) { return unit.unicode() < 0x20 || unit.unicode() > 0x7E; });
}

// Consecutive picked rows: their indices and their ranges in the pane text.
struct Chunk {
    std::vector<std::int64_t> rows;
    std::vector<RowRange> ranges;
};

// Shared by the calling thread and the pool jobs; each chunk is measured exactly once, by
// whichever thread claims it first, so a busy pool never leaves the caller waiting for a job
// that has not started.
struct ResultBox {
    Request request;
    std::vector<Chunk> chunks;
    // Ends up above the number of chunks, since each thread stops on a claim that lies past the
    // end.
    std::atomic<std::size_t> nextChunk { 0 };

    // Guards `results` and `finished`. The request and the chunks are filled in before the first
    // job is queued and only read afterwards, so they need no lock.
    std::mutex lock;
    std::condition_variable allDone;
    // One slot per chunk, sized before any job starts; a slot stays empty when its chunk was
    // cancelled.
    std::vector<std::optional<std::vector<std::int64_t>>> results;
    std::size_t finished = 0;
};

bool isCancelled(const Request& request)
{
    // Relaxed order is enough: the flag only says to stop, and no other data is read on the
    // strength of it.
    return request.cancelled && request.cancelled->load(std::memory_order_relaxed);
}

// Nothing once the request is cancelled.
std::optional<std::vector<std::int64_t>> measureChunk(const Request& request, const Chunk& chunk)
{
    // Font, option and layout are made anew for each chunk, so threads measuring side by side
    // share none of them.
    const QFont font = editorFont(request.fontFamily, request.fontSize);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(digitWidth(font) * double(request.tabWidth < 2 ? 1 : request.tabWidth));
    QTextLayout layout;
    layout.setFont(font);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);

    // Very long rows are wrapped by advances, as the panes lay them out.
    std::optional<LongRowWrap::Advances> advances;
    std::vector<std::int64_t> counts;
    counts.reserve(chunk.ranges.size());
    for (const RowRange& range : chunk.ranges) {
        if (isCancelled(request))
            return std::nullopt;
        // The advances are made at the first very long row and reused for the rest of the chunk; a
        // chunk without such rows never pays for them.
        if (range.length > LongRowWrap::shortestRow) {
            if (!advances)
                advances.emplace(font, option.tabStopDistance());
            const QStringView row = QStringView(request.text).sliced(range.start, range.length);
            const LongRowWrap::Reader read = [row](std::int64_t from, std::int64_t to) {
                return row.sliced(from, to - from);
            };
            if (!request.guessesLongRows) {
                const auto starts = LongRowWrap::wholeRowStarts(
                    read, row.size(), request.containerWidth, *advances, { request.textOwner, range.start });
                counts.push_back(std::max<std::int64_t>(std::int64_t(starts->size()), 1));
                continue;
            }
            const auto kept = LongRowWrap::keptRowStarts(
                read, row.size(), request.containerWidth, *advances, { request.textOwner, range.start });
            // At least 1, as the length is divided by it below and a container narrower than one
            // digit gives 0.
            const std::int64_t limit
                = std::max<std::int64_t>(characterLimit(request.containerWidth, digitWidth(font)), 1);
            counts.push_back(kept ? std::max<std::int64_t>(std::int64_t(kept->size()), 1) : (std::int64_t(row.size()) + limit - 1) / limit);
            continue;
        }
        layout.setText(request.text.mid(range.start, range.length));
        layout.beginLayout();
        std::int64_t lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Each line needs its width before the next is created: the width decides how much
            // text it takes, and so where the next line begins.
            line.setLineWidth(request.containerWidth);
            ++lines;
        }
        layout.endLayout();
        counts.push_back(std::max<std::int64_t>(lines, 1));
    }
    return counts;
}

void measureClaimedChunks(ResultBox& box)
{
    for (;;) {
        // The atomic increment hands each index to one thread only. A job that starts after all
        // chunks are claimed returns at once.
        const std::size_t index = box.nextChunk.fetch_add(1);
        if (index >= box.chunks.size())
            return;
        auto counts = measureChunk(box.request, box.chunks[index]);
        {
            const std::lock_guard guard(box.lock);
            if (counts)
                box.results[index] = std::move(*counts);
            // Cancelled chunks count as finished too; otherwise the caller would wait forever for
            // a total that is never reached.
            ++box.finished;
        }
        box.allDone.notify_all();
    }
}

std::vector<Chunk> makeChunks(const Request& request, const std::vector<std::int64_t>& picked)
{
    std::vector<Chunk> chunks;
    std::size_t next = 0;
    for (const std::int64_t size : chunkSizes(std::int64_t(picked.size()), QThread::idealThreadCount())) {
        Chunk chunk;
        chunk.rows.assign(
            picked.begin() + std::ptrdiff_t(next), picked.begin() + std::ptrdiff_t(next + std::size_t(size)));
        chunk.ranges.reserve(chunk.rows.size());
        // Ranges are resolved here, on the calling thread, so the jobs need only the text and not
        // the row starts.
        for (const std::int64_t row : chunk.rows)
            chunk.ranges.push_back(rowRange(request.text, request.rowStarts, row));
        next += std::size_t(size);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

double zeroWidthOf(const Request& request)
{
    return QFontMetricsF(editorFont(request.fontFamily, request.fontSize)).horizontalAdvance(QLatin1Char('0'));
}

} // namespace

QThreadPool* pool()
{
    static QThreadPool measuring;
    // A static initialiser runs once even when several threads arrive together, so the pool is set
    // up before any caller receives it.
    static const bool prepared = [] {
        measuring.setMaxThreadCount(QThread::idealThreadCount());
        measuring.setThreadPriority(QThread::LowPriority);
        measuring.setObjectName(QStringLiteral("RowMeasurer"));
        return true;
    }();
    Q_UNUSED(prepared);
    return &measuring;
}

MeasureKey keyFor(const Request& request)
{
    // The hash seed is fixed at 0, so equal texts give equal keys within a run.
    return MeasureKey { std::int64_t(qHash(request.text, size_t(0))), std::int64_t(request.text.size()),
        request.rowCount, request.containerWidth, request.fontSize, request.fontFamily, request.lineHeight,
        request.tabWidth };
}

std::int64_t characterLimit(double containerWidth, double digitWidth)
{
    // Half a pixel is held back, so a row that would fill the width exactly goes to layout instead
    // of being assumed to fit. With 8-pixel digits, a width of 400 gives 49 and 404 gives 50.
    const double limit = std::floor((containerWidth - 0.5) / digitWidth);
    if (!(limit > 0)) // also NaN
        return 0;
    // Capped before the conversion, because turning a double too large for the integer type into
    // one is undefined; a digit width of 0 makes the limit infinite and ends up here.
    return limit >= 1e15 ? std::int64_t(1e15) : std::int64_t(limit);
}

std::vector<std::int64_t> rowsNeedingLayout(
    const QString& text, std::span<const std::int64_t> rowStarts, std::int64_t rowCount, std::int64_t characterLimit)
{
    std::vector<std::int64_t> picked;
    for (std::int64_t row = 0; row < rowCount; ++row) {
        if (needsLayout(text, rowRange(text, rowStarts, row), characterLimit))
            picked.push_back(row);
    }
    return picked;
}

// The chunks add up to `pickedRows`. With 4000 rows and 8 processors, 3 chunks are wanted, the
// size rounds up to 1334, and the result is 1334, 1334, 1332. 1500 rows still make one chunk, 1501
// make two.
std::vector<std::int64_t> chunkSizes(std::int64_t pickedRows, std::int64_t activeProcessors)
{
    if (pickedRows <= 0)
        return {};
    const std::int64_t wanted = (pickedRows + rowsPerExtraChunk - 1) / rowsPerExtraChunk;
    // The floor of 1 keeps the division below valid when the processor count is 0.
    const std::int64_t chunks = std::max<std::int64_t>(1, std::min(activeProcessors, wanted));
    const std::int64_t size = (pickedRows + chunks - 1) / chunks;
    std::vector<std::int64_t> sizes;
    for (std::int64_t left = pickedRows; left > 0; left -= size)
        sizes.push_back(std::min(size, left));
    return sizes;
}

std::vector<std::int64_t> measure(const Request& request)
{
    Request uncancelled = request;
    // Without a flag the measure can't be cancelled, so the optional dereferenced below always
    // holds a value.
    uncancelled.cancelled.reset();
    return std::move(*measureUnlessCancelled(uncancelled));
}

std::vector<std::int64_t> measureRows(const Request& request, std::int64_t first, std::int64_t last)
{
    first = std::clamp<std::int64_t>(first, 0, std::max<std::int64_t>(request.rowCount, 0));
    // `first` is the lower bound here, so a reversed range becomes empty. With 10 rows, a request
    // for 8 to 20 becomes 8 to 10.
    last = std::clamp<std::int64_t>(last, first, std::max<std::int64_t>(request.rowCount, 0));
    std::vector<std::int64_t> counts(std::size_t(last - first), 1);
    const double zeroWidth = request.containerWidth > 0 ? zeroWidthOf(request) : 0;
    if (first == last || !(zeroWidth > 0))
        return counts;
    const std::int64_t limit = characterLimit(request.containerWidth, zeroWidth);
    Chunk chunk;
    for (std::int64_t row = first; row < last; ++row) {
        const RowRange range = rowRange(request.text, request.rowStarts, row);
        if (needsLayout(request.text, range, limit)) {
            chunk.rows.push_back(row);
            chunk.ranges.push_back(range);
        }
    }
    Request uncancelled = request;
    uncancelled.cancelled.reset();
    uncancelled.guessesLongRows = true;
    const auto measured = measureChunk(uncancelled, chunk);
    // The result is indexed from `first`, while the chunk holds row numbers of the whole text.
    for (std::size_t j = 0; j < chunk.rows.size(); ++j)
        counts[std::size_t(chunk.rows[j] - first)] = (*measured)[j];
    return counts;
}

std::vector<std::int64_t> estimatedCounts(const Request& request)
{
    std::vector<std::int64_t> counts(std::size_t(std::max<std::int64_t>(request.rowCount, 0)), 1);
    const double zeroWidth = request.containerWidth > 0 && !counts.empty() ? zeroWidthOf(request) : 0;
    if (!(zeroWidth > 0))
        return counts;
    const std::int64_t limit = std::max<std::int64_t>(characterLimit(request.containerWidth, zeroWidth), 1);
    for (std::int64_t row = 0; row < request.rowCount; ++row) {
        const qsizetype length = rowRange(request.text, request.rowStarts, row).length;
        // Division rounded up: at a limit of 80, a row of 80 units counts 1 line and one of 81
        // counts 2. An empty row would give 0 and is raised to 1.
        counts[std::size_t(row)] = std::max<std::int64_t>(1, (std::int64_t(length) + limit - 1) / limit);
    }
    return counts;
}

std::optional<std::vector<std::int64_t>> measureUnlessCancelled(const Request& request)
{
    if (request.rowCount <= 0)
        return std::vector<std::int64_t> {};
    std::vector<std::int64_t> counts(std::size_t(request.rowCount), 1);
    // Written as a negation so that a NaN width also ends here, with one line per row.
    if (!(request.containerWidth > 0))
        return counts;

    MeasureCache* cache = request.cached ? &MeasureCache::shared() : nullptr;
    // Making the key hashes the whole text, so it is skipped when the cache isn't used.
    const MeasureKey key = cache ? keyFor(request) : MeasureKey {};
    if (cache)
        if (auto cached = cache->counts(key, request.text))
            return std::move(*cached);
    const auto remember = [&](const std::vector<std::int64_t>& measured) {
        if (cache)
            cache->store(key, request.text, measured);
    };

    const double zeroWidth = zeroWidthOf(request);
    if (!(zeroWidth > 0)) {
        remember(counts);
        return counts;
    }
    const std::vector<std::int64_t> picked = rowsNeedingLayout(
        request.text, request.rowStarts, request.rowCount, characterLimit(request.containerWidth, zeroWidth));
    // The scan above goes over every row, so the flag may have been set meanwhile; checking here
    // avoids building chunks for nothing.
    if (isCancelled(request))
        return std::nullopt;
    if (picked.empty()) {
        remember(counts);
        return counts;
    }

    // Shared ownership, because a queued job may start after this function has returned and still
    // reads the chunk counter.
    auto box = std::make_shared<ResultBox>();
    box->request = request;
    box->chunks = makeChunks(request, picked);
    box->results.resize(box->chunks.size());
    // The row starts are only read while building the chunks; jobs that start after the caller
    // has returned must not see a dangling span.
    box->request.rowStarts = {};
    // Starts at 1 because the calling thread takes a share itself: a single chunk queues no job at
    // all.
    for (std::size_t job = 1; job < box->chunks.size(); ++job)
        pool()->start([box] { measureClaimedChunks(*box); }, jobPriority);
    measureClaimedChunks(*box);
    {
        std::unique_lock guard(box->lock);
        // Waits for chunks, not jobs. The condition is tested under the lock before sleeping, so a
        // chunk that finished earlier isn't missed.
        box->allDone.wait(guard, [&] { return box->finished == box->chunks.size(); });
    }
    // Checked before the counts are merged, so rows of a skipped chunk, still at 1, are neither
    // returned nor cached as if measured.
    if (isCancelled(box->request))
        return std::nullopt;

    for (std::size_t index = 0; index < box->chunks.size(); ++index) {
        // Read without the lock: every slot was settled before `finished` reached the number of
        // chunks, and late jobs don't touch the results.
        const auto& slot = box->results[index];
        if (!slot)
            continue;
        const auto& rows = box->chunks[index].rows;
        for (std::size_t j = 0; j < std::min(rows.size(), slot->size()); ++j)
            counts[std::size_t(rows[j])] = (*slot)[j];
    }
    remember(counts);
    return counts;
}

} // namespace tavlon::RowMeasurer
