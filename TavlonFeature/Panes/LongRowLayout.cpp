#include "Panes/LongRowLayout.h"

#include "Support/MemoryRelease.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLine>

#include <algorithm>
#include <cmath>

namespace tavlon {

namespace {

// A wrapped row's lines are wrapped again this many at least after a key left some: a line costs
// a few microseconds, and each slice is a turn of the event loop.
constexpr int linesPerSlice = 20000;
// A row whose whole wrap is not known yet has this many of its first lines wrapped at once.
constexpr int firstLinesWrapped = 2000;
// How much of the row a read of pieces takes.
constexpr std::int64_t readSize = 1 << 16;
// Guessed lines freed past this size are handed back to the system.
constexpr std::size_t freedBytesWorthReleasing = 4 << 20;

void layOutLine(QTextLayout& layout, double lineHeight)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e9);
        line.setPosition(QPointF(0, (lineHeight - line.height()) / 2));
        // Nothing wraps: any text left over (there is none) would go on the same line.
        while (layout.createLine().isValid()) { }
    }
    layout.endLayout();
}

// The composition stands in the text at its column: ranges after it move past it, and it is
// underlined.
QList<QTextLayout::FormatRange> withComposition(
    const QList<QTextLayout::FormatRange>& ranges, int column, qsizetype length)
{
    QList<QTextLayout::FormatRange> formats;
    for (QTextLayout::FormatRange range : ranges) {
        if (range.start >= column)
            range.start += int(length);
        else if (range.start + range.length > column)
            range.length += int(length);
        formats.push_back(range);
    }
    QTextLayout::FormatRange underline;
    underline.start = column;
    underline.length = int(length);
    underline.format.setFontUnderline(true);
    formats.push_back(underline);
    return formats;
}

} // namespace

LongRowLayout::LongRowLayout(std::int64_t length, const RowLayout::Settings& settings)
    : settings_(settings)
    , wraps_(settings.option.wrapMode() != QTextOption::NoWrap)
    , length_(std::max<std::int64_t>(length, 0))
    , advances_(settings.font, settings.option.tabStopDistance())
{
    settings_.formats = nullptr;
    if (wraps_) {
        keptGeneration_ = LongRowWrap::keptGeneration();
        // The row's measure found these lines already, most often.
        if (const auto lines = LongRowWrap::keptRowStarts(settings_.text, length_, settings_.lineWidth, advances_, settings_.fixedText)) {
            takeWholeWrap(lines);
            return;
        }
        // Else the measure is still wrapping the row on the pool, or there is none: wrapping tens
        // of megabytes here would hold the main thread for a second. The first lines are wrapped
        // now and the others guessed, then wrapped a slice at a time by `layOutMoreLines` (or
        // taken whole once the measure keeps them).
        ownStarts().push_back(0);
        guessedAfter_ = 0;
        guessFrom(0);
        wrapGuessed(firstLinesWrapped);
        return;
    }
    cutPieces(0, length_, 0, ownedStarts_, xs_);
    if (ownedStarts_.empty()) {
        ownedStarts_.push_back(0);
        xs_.assign(2, 0.0);
    }
    hasTabs_ = settings_.text && settings_.text(0, length_).contains(u'\t');
}

LongRowLayout::~LongRowLayout() = default;

std::vector<std::int64_t>& LongRowLayout::ownStarts()
{
    if (sharedStarts_) {
        ownedStarts_ = *sharedStarts_;
        sharedStarts_.reset();
    }
    return ownedStarts_;
}

void LongRowLayout::keepOwnStarts(const LongRowWrap::FixedText& sameText) const
{
    if (!sharedStarts_) {
        sharedStarts_ = LongRowWrap::sharedWholeWrap(std::move(ownedStarts_));
        ownedStarts_ = {};
    }
    LongRowWrap::keepWholeRowStarts(settings_.text, length_, settings_.lineWidth, advances_, sharedStarts_, sameText);
}

void LongRowLayout::takeWholeWrap(std::shared_ptr<const std::vector<std::int64_t>> lines)
{
    sharedStarts_ = std::move(lines);
    // The guesses it replaces take 8 bytes a line: tens of megabytes for a minified file's row,
    // which the allocator keeps from the system unless asked to hand them back.
    const bool freesMuch = ownedStarts_.capacity() * sizeof(std::int64_t) >= freedBytesWorthReleasing;
    ownedStarts_ = {};
    if (freesMuch)
        releaseFreedMemory();
    guessStep_ = 0;
    guessedFrom_ = 0;
    guessedAfter_.reset();
    seams_.clear();
    restFrom_.reset();
}

std::int64_t LongRowLayout::guessesNotWritten() const
{
    if (guessStep_ <= 0 || guessedFrom_ >= length_)
        return 0;
    return (length_ - 1 - guessedFrom_) / guessStep_ + 1;
}

std::int64_t LongRowLayout::startAt(std::size_t index) const
{
    const std::vector<std::int64_t>& written = starts();
    if (index < written.size())
        return written[index];
    return guessedFrom_ + std::int64_t(index - written.size()) * guessStep_;
}

std::size_t LongRowLayout::firstLineFrom(std::size_t index, std::int64_t column) const
{
    const std::vector<std::int64_t>& written = starts();
    if (index < written.size()) {
        const auto found = std::lower_bound(written.begin() + std::ptrdiff_t(index), written.end(), column);
        if (found != written.end())
            return std::size_t(found - written.begin());
    }
    const std::int64_t guessed = guessesNotWritten();
    const std::int64_t steps = column <= guessedFrom_ || guessed == 0
        ? 0
        : std::min((column - guessedFrom_ + guessStep_ - 1) / guessStep_, guessed);
    return std::max(index, written.size() + std::size_t(steps));
}

void LongRowLayout::writeOutGuesses(std::size_t count)
{
    std::vector<std::int64_t>& owned = ownStarts();
    const std::size_t end = std::min(count, owned.size() + std::size_t(guessesNotWritten()));
    owned.reserve(end);
    while (owned.size() < end) {
        owned.push_back(guessedFrom_);
        guessedFrom_ += guessStep_;
    }
}

void LongRowLayout::guessFrom(std::size_t index)
{
    // The panes' font is monospaced: as many characters as digits fit on a line, as the measure
    // guesses a row it has not wrapped.
    const double digit = advances_.of(U'0');
    const std::int64_t step = digit > 0 && settings_.lineWidth > 0
        ? std::clamp<std::int64_t>(std::int64_t(settings_.lineWidth / digit), 1, LongRowWrap::longestLine)
        : LongRowWrap::longestLine;
    // From a guessed line not written out, with the same step, the guesses after it are the ones
    // there already (they count to the row's end as it is now).
    if (!(index >= starts().size() && step == guessStep_)) {
        writeOutGuesses(index + 1);
        std::vector<std::int64_t>& owned = ownStarts();
        owned.resize(index + 1);
        guessStep_ = step;
        guessedFrom_ = owned[index] + step;
    }
    seams_.clear();
    restFrom_ = guessedAfter_ ? std::optional<std::size_t>(*guessedAfter_ + 1) : std::nullopt;
}

std::optional<LongRowLayout::LineRange> LongRowLayout::wrapGuessed(int lines)
{
    if (!guessedAfter_ || !settings_.text)
        return std::nullopt;
    const std::size_t first = *guessedAfter_;
    // Guessed lines are the layout's own: a whole wrap shared with the kept rows has none.
    std::vector<std::int64_t>& owned = ownStarts();
    const std::size_t oldCount = lineTotal();
    // The guesses are where the lines wrapped may stop: a line of the wrap that ends where a guess
    // starts makes that start a true one, and once enough lines are wrapped the last line ends
    // early at the next guess (the next slice wraps it again from its start).
    std::vector<std::int64_t> wrapped;
    std::int64_t from = owned[first];
    std::size_t nextGuess = first + 1;
    bool atEnd = false;
    for (;;) {
        // The guesses from `nextGuess` on: those written out, then those that are not.
        const std::size_t listedFrom = std::min(nextGuess, owned.size());
        const std::span<const std::int64_t> listed(owned.data() + listedFrom, owned.size() - listedFrom);
        const LongRowWrap::Lines got = LongRowWrap::wrap(settings_.text, length_, from, settings_.lineWidth, advances_,
            { listed, std::max<std::int64_t>(lines - std::int64_t(wrapped.size()), 1),
                nextGuess > owned.size() ? startAt(nextGuess) : guessedFrom_, guessStep_ });
        wrapped.insert(wrapped.end(), got.starts.begin(), got.starts.end());
        if (!got.joined) {
            atEnd = true;
            nextGuess = oldCount;
            break;
        }
        nextGuess = firstLineFrom(nextGuess, got.reached);
        if (got.cutShort)
            break;
        // A true start where a guess stood.
        wrapped.push_back(got.reached);
        from = got.reached;
        ++nextGuess;
        if (std::int64_t(wrapped.size()) >= lines)
            break;
    }
    // One splice: the guesses the wrap went past give way to its lines.
    if (nextGuess <= owned.size()) {
        const auto at = owned.erase(owned.begin() + std::ptrdiff_t(first) + 1, owned.begin() + std::ptrdiff_t(nextGuess));
        owned.insert(at, wrapped.begin(), wrapped.end());
    } else {
        // Past the guesses written out: those not written out go on from the first one left.
        const std::int64_t rest = nextGuess < oldCount ? startAt(nextGuess) : length_;
        owned.resize(first + 1);
        owned.insert(owned.end(), wrapped.begin(), wrapped.end());
        guessedFrom_ = rest;
    }
    replaceShaped(first, oldCount - first, lineTotal() - first);
    const LineRange changed { int(first), int(std::max(oldCount, lineTotal())) - 1 };
    if (atEnd) {
        // The row's end: every line is wrapped, and kept as the row's whole wrap (shared from now).
        guessStep_ = 0;
        guessedFrom_ = 0;
        guessedAfter_.reset();
        restFrom_.reset();
        editedSinceWrapped_ = false;
        keepOwnStarts({});
    } else {
        // The last line known: the one that ends early at the next guess, or that starts at one.
        guessedAfter_ = first + wrapped.size();
        restFrom_ = *guessedAfter_ + 1;
    }
    return changed;
}

void LongRowLayout::keepLines(const LongRowWrap::FixedText& sameText) const
{
    // Lines never edited are the whole wrap the constructor took from the kept rows or kept there.
    // A line from a seam on ends where an edit stopped wrapping, not where the whole wrap ends it.
    if (!wraps_ || !editedSinceWrapped_ || restFrom_ || !seams_.empty() || !settings_.text || starts().empty())
        return;
    keepOwnStarts(sameText);
}

void LongRowLayout::carryTo(const LongRowWrap::FixedText& to) const
{
    // Read from an unchanging text: its hash is known once it was looked up (by the layout or the
    // measure). Edited: the text is the buffer's, and the hash the kept lines are read through for
    // is the new text's too.
    if (!settings_.fixedText.owner.expired())
        LongRowWrap::carryHash(settings_.fixedText, to, length_);
    else
        keepLines(to);
}

void LongRowLayout::takeSettings(const RowLayout::Settings& settings)
{
    settings_ = settings;
    settings_.formats = nullptr;
}

std::vector<std::int64_t> LongRowLayout::lineStarts() const
{
    if (!wraps_)
        return { 0 };
    std::vector<std::int64_t> lines = starts();
    lines.reserve(lineTotal());
    for (std::size_t index = lines.size(); index < lineTotal(); ++index)
        lines.push_back(startAt(index));
    return lines;
}

QString LongRowLayout::text() const
{
    return settings_.text ? settings_.text(0, length_).toString() : QString();
}

double LongRowLayout::naturalWidth() const
{
    return wraps_ ? settings_.lineWidth : xs_.back();
}

std::size_t LongRowLayout::indexAt(std::int64_t column) const
{
    const std::vector<std::int64_t>& written = starts();
    if (const std::int64_t guessed = guessesNotWritten(); guessed > 0 && column >= guessedFrom_)
        return written.size() + std::size_t(std::min((column - guessedFrom_) / guessStep_, guessed - 1));
    const auto after = std::upper_bound(written.begin(), written.end(), column);
    return after == written.begin() ? 0 : std::size_t(after - written.begin()) - 1;
}

std::size_t LongRowLayout::pieceAtX(double x) const
{
    const auto after = std::upper_bound(xs_.begin(), xs_.begin() + std::ptrdiff_t(lineTotal()), x);
    return after == xs_.begin() ? 0 : std::size_t(after - xs_.begin()) - 1;
}

std::int64_t LongRowLayout::endOf(std::size_t index) const
{
    return index + 1 < lineTotal() ? startAt(index + 1) : length_;
}

QTextLayout& LongRowLayout::shaped(std::size_t index) const
{
    if (const auto found = shaped_.find(index); found != shaped_.end()) {
        ages_.splice(ages_.end(), ages_, found->second.age);
        return *found->second.layout;
    }
    while (shaped_.size() >= shapedLimit) {
        shaped_.erase(ages_.front());
        ages_.pop_front();
    }
    const std::int64_t start = startAt(index);
    const std::int64_t end = endOf(index);
    const QString text = settings_.text ? settings_.text(start, end).toString() : QString();
    auto layout = std::make_unique<QTextLayout>(text, settings_.font);
    QTextOption option = settings_.option;
    option.setWrapMode(QTextOption::NoWrap);
    // A line's or piece's width includes its trailing blanks: the next piece starts where they end.
    option.setFlags(option.flags() | QTextOption::IncludeTrailingSpaces);
    const double tab = advances_.tabStop();
    if (!wraps_ && tab > 0 && text.contains(u'\t')) {
        // A piece stands anywhere on the row's line: its tabs stop where the row's do.
        QList<qreal> stops;
        const double x = xs_[index];
        for (double stop = advances_.afterTab(x); stop <= xs_[index + 1] + tab; stop += tab)
            stops.push_back(stop - x);
        option.setTabArray(stops);
    }
    layout->setTextOption(option);
    layout->setCacheEnabled(settings_.keepsGlyphs);
    const int column = settings_.preeditColumn;
    if (column >= 0 && indexAt(column) == index) {
        layout->setPreeditArea(int(column - start), settings_.preeditText);
        layout->setFormats(withComposition({}, int(column - start), settings_.preeditText.size()));
    }
    layOutLine(*layout, settings_.lineHeight);
    ages_.push_back(index);
    Shaped& entry = shaped_[index];
    entry.layout = std::move(layout);
    entry.age = std::prev(ages_.end());
    return *entry.layout;
}

void LongRowLayout::reshape(std::size_t index, QList<QTextLayout::FormatRange> formats)
{
    QTextLayout& layout = shaped(index);
    Shaped& entry = shaped_[index];
    if (entry.formats == formats)
        return;
    entry.formats = formats;
    const int column = settings_.preeditColumn;
    if (column >= 0 && indexAt(column) == index)
        formats = withComposition(formats, int(column - startAt(index)), settings_.preeditText.size());
    layout.setFormats(formats);
    layOutLine(layout, settings_.lineHeight);
}

std::pair<std::size_t, std::size_t> LongRowLayout::indicesIn(const QRectF& area) const
{
    const std::size_t count = lineTotal();
    if (wraps_) {
        const double height = settings_.lineHeight > 0 ? settings_.lineHeight : 1;
        if (!area.isValid())
            return { 0, std::min<std::size_t>(count, 64) };
        // A line's glyphs may reach a little into the lines next to it.
        const double top = std::floor(area.top() / height) - 1;
        const double bottom = std::floor(area.bottom() / height) + 1;
        const auto clamp = [&](double line) {
            return std::size_t(std::clamp(line, 0.0, double(count - 1)));
        };
        return { clamp(top), clamp(std::max(top, bottom)) + 1 };
    }
    if (!area.isValid())
        return { 0, std::min<std::size_t>(count, 64) };
    // Glyphs may reach a little past their piece (italics, wide marks): pieces just outside the
    // area count too.
    const double slack = 4 * QFontMetricsF(settings_.font).height();
    const std::size_t first = pieceAtX(area.left() - slack);
    std::size_t end = first;
    while (end < count && xs_[end] <= area.right() + slack)
        ++end;
    return { first, std::max(end, first + 1) };
}

std::pair<std::int64_t, std::int64_t> LongRowLayout::columnsIn(const QRectF& area) const
{
    const auto [first, end] = indicesIn(area);
    return { startAt(first), endOf(end - 1) };
}

LongRowLayout::CaretPlace LongRowLayout::caretPlace(std::int64_t column) const
{
    column = std::clamp<std::int64_t>(column, 0, length_);
    // A caret inside the composition stands on the composition's line.
    const int preedit = settings_.preeditColumn;
    const std::size_t index = preedit >= 0 && column >= preedit && column <= preedit + settings_.preeditText.size()
        ? indexAt(preedit)
        : indexAt(column);
    const QTextLine line = shaped(index).lineAt(0);
    const double x = line.isValid() ? line.cursorToX(int(column - startAt(index))) : 0.0;
    if (wraps_)
        return { int(index), x };
    return { 0, xs_[index] + x };
}

std::int64_t LongRowLayout::cursorAt(int line, double x) const
{
    if (!wraps_) {
        const std::size_t index = pieceAtX(x);
        const QTextLine shapedLine = shaped(index).lineAt(0);
        return startAt(index) + (shapedLine.isValid() ? shapedLine.xToCursor(x - xs_[index]) : 0);
    }
    const std::size_t index = std::size_t(std::clamp(line, 0, int(lineTotal()) - 1));
    const QTextLayout& layout = shaped(index);
    const QTextLine shapedLine = layout.lineAt(0);
    std::int64_t column = startAt(index) + (shapedLine.isValid() ? shapedLine.xToCursor(x) : 0);
    // Past the end of a line that broke after a blank: before the blank, on this line, not at the
    // start of the next one.
    if (column == endOf(index) && index + 1 < lineTotal() && !layout.text().isEmpty()
        && layout.text().back().isSpace())
        --column;
    return column;
}

std::vector<LongRowLayout::LineSpan> LongRowLayout::spans(std::int64_t from, std::int64_t to, const QRectF* area) const
{
    std::vector<LineSpan> result;
    const std::int64_t a = std::max<std::int64_t>(from, 0);
    const std::int64_t b = std::min(to, length_);
    if (b <= a)
        return result;
    if (!wraps_) {
        result.push_back({ 0, caretPlace(a).x, caretPlace(b).x });
        return result;
    }
    std::size_t first = indexAt(a);
    std::size_t last = indexAt(b - 1);
    if (area) {
        const auto [top, end] = indicesIn(*area);
        first = std::max(first, top);
        last = std::min(last, end - 1);
    }
    for (std::size_t index = first; index <= last && index < lineTotal(); ++index) {
        const std::int64_t start = startAt(index);
        const std::int64_t lineA = std::max(a, start);
        const std::int64_t lineB = std::min(b, endOf(index));
        if (lineB <= lineA)
            continue;
        const QTextLine line = shaped(index).lineAt(0);
        if (!line.isValid())
            continue;
        const double x1 = line.cursorToX(int(lineA - start));
        const double x2 = line.cursorToX(int(lineB - start));
        result.push_back({ int(index), std::min(x1, x2), std::max(x1, x2) });
    }
    return result;
}

void LongRowLayout::draw(QPainter* painter, const QPointF& origin, const FormatSource& formats,
    const QList<QTextLayout::FormatRange>& selections, const QRectF& clip)
{
    const auto [first, end] = indicesIn(clip.isValid() ? clip.translated(-origin) : QRectF());
    // The colours of the lines in view, asked for at once.
    QList<QTextLayout::FormatRange> colours;
    if (formats)
        colours = formats(startAt(first), endOf(end - 1));
    for (std::size_t index = first; index < end; ++index) {
        const std::int64_t start = startAt(index);
        const std::int64_t length = endOf(index) - start;
        reshape(index, RowLayout::rangesInside(colours, start, length));
        const QPointF at = origin + (wraps_ ? QPointF(0, double(index) * settings_.lineHeight) : QPointF(xs_[index], 0));
        shaped(index).draw(painter, at, RowLayout::rangesInside(selections, start, length), clip);
    }
}

void LongRowLayout::cutPieces(
    std::int64_t from, std::int64_t to, double x, std::vector<std::int64_t>& starts, std::vector<double>& xs) const
{
    constexpr std::int64_t piece = RowLayout::unwrappedPieceLength;
    QStringView window;
    std::int64_t windowStart = 0;
    std::int64_t start = from;
    const bool readsAll = to > from;
    while (start < to) {
        if (start < windowStart || windowStart + window.size() < std::min(to, start + 2 * piece)) {
            windowStart = start;
            window = settings_.text ? settings_.text(start, std::min(to, start + readSize)) : QStringView();
            if (window.isEmpty())
                break;
        }
        std::int64_t end = to;
        if (to - start > piece + piece / 2) {
            const QStringView part = window.sliced(start - windowStart);
            const std::int64_t cut = RowLayout::bestCut(part, piece, std::min(to - 1, start + piece * 3 / 2) - start);
            end = cut > 0 ? start + cut : start + piece;
            // Never between the halves of a surrogate pair.
            if (cut <= 0 && part[piece - 1].isHighSurrogate())
                ++end;
        }
        starts.push_back(start);
        xs.push_back(x);
        x += LongRowWrap::widthOf(window.sliced(start - windowStart, end - start), advances_, x);
        start = end;
    }
    if (readsAll || xs.empty())
        xs.push_back(x);
}

void LongRowLayout::placeFrom(std::size_t first)
{
    if (first >= lineTotal() || !settings_.text)
        return;
    double x = xs_[first];
    QStringView window;
    std::int64_t windowStart = 0;
    for (std::size_t index = first; index < lineTotal(); ++index) {
        const std::int64_t start = startAt(index);
        const std::int64_t end = endOf(index);
        if (start < windowStart || windowStart + window.size() < end) {
            windowStart = start;
            window = settings_.text(start, std::min(length_, std::max(end, start + readSize)));
        }
        xs_[index] = x;
        x += LongRowWrap::widthOf(window.sliced(start - windowStart, end - start), advances_, x);
    }
    xs_[lineTotal()] = x;
}

void LongRowLayout::replaceShaped(std::size_t first, std::size_t removed, std::size_t added)
{
    if (removed == added && removed == 0)
        return;
    std::unordered_map<std::size_t, Shaped> moved;
    moved.reserve(shaped_.size());
    for (auto it = ages_.begin(); it != ages_.end();) {
        const std::size_t index = *it;
        if (index >= first && index < first + removed) {
            shaped_.erase(index);
            it = ages_.erase(it);
            continue;
        }
        const std::size_t now = index < first ? index : index - removed + added;
        Shaped& entry = moved[now];
        entry = std::move(shaped_[index]);
        entry.age = it;
        *it = now;
        ++it;
    }
    shaped_ = std::move(moved);
}

bool LongRowLayout::edited(std::int64_t position, std::int64_t removed, std::int64_t added,
    const RowLayout::Settings& settings, int linesWanted)
{
    lastEditLines_.reset();
    const std::int64_t oldLength = length_;
    if (position < 0 || removed < 0 || added < 0 || position + removed > oldLength || !settings.text)
        return false;
    takeSettings(settings);
    const std::int64_t delta = added - removed;
    // The lines as they were: guessed lines count to the row's end.
    const std::size_t oldCount = lineTotal();
    const std::size_t hit = indexAt(position);
    length_ += delta;
    if (added > 0 && settings_.text(position, position + added).contains(u'\t'))
        hasTabs_ = true;
    if (!wraps_)
        return editedUnwrapped(position, removed, added);
    editedSinceWrapped_ = true;
    if (guessedAfter_) {
        const std::size_t fromLine = hit >= 2 ? hit - 2 : 0;
        if (fromLine <= *guessedAfter_) {
            // From two lines before the edit (as below), among the lines wrapped: those after it are
            // guessed again and wrapped anew down to the lines wanted.
            replaceShaped(fromLine, oldCount - fromLine, 0);
            guessedAfter_ = fromLine;
            guessFrom(fromLine);
            wrapGuessed(std::max(linesWanted - int(fromLine), 8));
        } else {
            // Among the guessed lines: they are guessed again from the line the edit falls in.
            guessFrom(hit);
            replaceShaped(hit, oldCount - hit, lineTotal() - hit);
        }
        lastEditLines_ = LineRange { int(std::min(fromLine, hit)), int(std::max(oldCount, lineTotal())) - 1 };
        return true;
    }
    // From two lines before the one the change falls in: the change may pull text up into the
    // line before it, and that line's first word may then fit on the line before that.
    const std::size_t fromLine = hit >= 2 ? hit - 2 : 0;
    // The old lines that start after the change are where the new lines may join them; they
    // move with the text.
    std::size_t firstJoin = std::size_t(std::lower_bound(starts().begin(), starts().end(), position + removed) - starts().begin());
    firstJoin = std::max(firstJoin, hit + 1);
    std::vector<std::int64_t>& owned = ownStarts();
    for (std::size_t i = firstJoin; i < owned.size(); ++i)
        owned[i] += delta;
    lastEditLines_ = rewrap(fromLine, firstJoin, { position, removed, delta }, oldLength, linesWanted);
    return true;
}

LongRowLayout::LineRange LongRowLayout::rewrap(
    std::size_t fromLine, std::size_t firstJoin, const Change& change, std::int64_t oldLength, int linesWanted)
{
    // Lines wrapped again are the layout's own (an edit or a seam made them so already).
    std::vector<std::int64_t>& owned = ownStarts();
    const std::size_t oldCount = owned.size();
    firstJoin = std::min(firstJoin, oldCount);
    const std::span<const std::int64_t> joins(owned.data() + firstJoin, oldCount - firstJoin);
    const int wanted = std::max(linesWanted - int(fromLine), 8);
    const LongRowWrap::Lines lines = LongRowWrap::wrap(
        settings_.text, length_, owned[fromLine], settings_.lineWidth, advances_, { joins, wanted });
    const std::size_t joinIndex = lines.joined
        ? firstJoin + std::size_t(std::lower_bound(joins.begin(), joins.end(), lines.reached) - joins.begin())
        : oldCount;

    // Which lines look different: the old lines of the stretch wrapped again against the new ones.
    std::vector<std::int64_t> was;
    was.reserve(joinIndex - fromLine);
    for (std::size_t i = fromLine; i < joinIndex; ++i)
        was.push_back(owned[i] - (i >= firstJoin ? change.delta : 0));
    std::vector<std::int64_t> now;
    now.reserve(lines.starts.size() + 1);
    now.push_back(owned[fromLine]);
    now.insert(now.end(), lines.starts.begin(), lines.starts.end());
    const std::int64_t oldEnd = lines.joined ? lines.reached - change.delta : oldLength;
    const LineRange stretch = RowLayout::changedLines(
        was, oldEnd, now, lines.reached, oldLength, change.position, change.removed, change.delta);

    owned.erase(owned.begin() + std::ptrdiff_t(fromLine) + 1, owned.begin() + std::ptrdiff_t(joinIndex));
    owned.insert(owned.begin() + std::ptrdiff_t(fromLine) + 1, lines.starts.begin(), lines.starts.end());
    const std::size_t newJoinIndex = fromLine + 1 + lines.starts.size();
    replaceShaped(fromLine, joinIndex - fromLine, newJoinIndex - fromLine);

    // Seams (a line that ends early where old lines take over) the stretch went past are gone,
    // later ones move; a stretch cut short leaves one where it stopped.
    std::vector<std::size_t> seams;
    for (const std::size_t seam : seams_) {
        if (seam <= fromLine)
            seams.push_back(seam);
        else if (seam > joinIndex)
            seams.push_back(seam - joinIndex + newJoinIndex);
    }
    if (lines.joined && lines.cutShort)
        seams.push_back(newJoinIndex);
    std::ranges::sort(seams);
    seams_ = std::move(seams);
    restFrom_ = seams_.empty() ? std::nullopt : std::optional<std::size_t>(seams_.front());

    const int first = int(fromLine) + stretch.first;
    if (was.size() != now.size())
        return { first, int(std::max(oldCount, owned.size())) - 1 };
    return { first, int(fromLine) + stretch.last };
}

bool LongRowLayout::editedUnwrapped(std::int64_t position, std::int64_t removed, std::int64_t added)
{
    const std::int64_t delta = added - removed;
    const std::int64_t oldLength = length_ - delta;
    // Pieces are never shared: only a whole wrap is.
    std::vector<std::int64_t>& owned = ownStarts();
    const std::size_t count = owned.size();
    // The pieces the change touches, and the one before when it starts at a piece's start (the
    // text on both sides of that cut changed neighbours).
    const std::size_t first = indexAt(std::max<std::int64_t>(position - 1, 0));
    const std::size_t last = position + removed < oldLength ? indexAt(position + removed) : count - 1;
    const std::int64_t from = owned[first];
    const std::int64_t to = (last + 1 < count ? owned[last + 1] : oldLength) + delta;
    std::vector<std::int64_t> pieces;
    std::vector<double> xs;
    cutPieces(from, to, xs_[first], pieces, xs);
    if (pieces.empty())
        return false;
    const double widthDelta = xs.back() - xs_[last + 1];
    xs.pop_back();
    for (std::size_t i = last + 1; i < count; ++i) {
        owned[i] += delta;
        xs_[i] += widthDelta;
    }
    xs_[count] += widthDelta;
    owned.erase(owned.begin() + std::ptrdiff_t(first), owned.begin() + std::ptrdiff_t(last) + 1);
    owned.insert(owned.begin() + std::ptrdiff_t(first), pieces.begin(), pieces.end());
    xs_.erase(xs_.begin() + std::ptrdiff_t(first), xs_.begin() + std::ptrdiff_t(last) + 1);
    xs_.insert(xs_.begin() + std::ptrdiff_t(first), xs.begin(), xs.end());
    const std::size_t next = first + pieces.size();
    replaceShaped(first, last - first + 1, pieces.size());
    // Tabs stop at multiples of the tab width from the line's start: a shift by anything else moves
    // where every later tab takes the pen.
    const double tab = advances_.tabStop();
    if (hasTabs_ && tab > 0 && std::abs(std::remainder(widthDelta, tab)) > 1e-6) {
        placeFrom(next);
        replaceShaped(next, owned.size() - next, 0);
    }
    lastEditLines_ = LineRange { 0, 0 };
    return true;
}

std::optional<LongRowLayout::LineRange> LongRowLayout::layOutMoreLines(const RowLayout::Settings& settings, int lines)
{
    if (!restFrom_ || !wraps_ || !settings.text)
        return std::nullopt;
    takeSettings(settings);
    if (guessedAfter_) {
        // The measure kept the row's whole wrap since the layout last looked: it is taken whole.
        if (const std::uint64_t generation = LongRowWrap::keptGeneration(); generation != keptGeneration_) {
            keptGeneration_ = generation;
            if (const auto whole
                = LongRowWrap::keptRowStarts(settings_.text, length_, settings_.lineWidth, advances_, settings_.fixedText)) {
                const std::size_t oldCount = lineTotal();
                const auto first = int(*guessedAfter_);
                takeWholeWrap(whole);
                replaceShaped(std::size_t(first), oldCount - std::size_t(first), lineTotal() - std::size_t(first));
                return LineRange { first, int(std::max(oldCount, lineTotal())) - 1 };
            }
            // Reading the row through was this turn's work; the next slice comes on the next.
            return LineRange { int(*guessedAfter_), int(*guessedAfter_) };
        }
        return wrapGuessed(std::max(lines, linesPerSlice));
    }
    const std::size_t seam = *restFrom_;
    if (seam == 0 || seam >= lineTotal()) {
        seams_.erase(seams_.begin());
        restFrom_ = seams_.empty() ? std::nullopt : std::optional<std::size_t>(seams_.front());
        return std::nullopt;
    }
    // From the line that ended early at the seam.
    return rewrap(seam - 1, seam, { startAt(seam), 0, 0 }, length_, int(seam - 1) + std::max(lines, linesPerSlice));
}

} // namespace tavlon
