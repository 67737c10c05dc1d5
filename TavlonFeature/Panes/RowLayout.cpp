#include "Panes/RowLayout.h"

#include "Panes/LongRowLayout.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLine>

#include <algorithm>
#include <cmath>

namespace tavlon {

namespace {

// Characters whose place depends on the text around them across the whole line: right-to-left
// letters and numbers, and the explicit direction embeddings, overrides and isolates.
bool needsWholeLine(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x0590)
            continue;
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

// How good a place the boundary between `before` and `after` is to cut a row: 0 after a tab (the
// next piece starts on a tab stop), 1 after a space, 2 after punctuation, 3 between two other
// plain characters; none (-1) next to anything else, so that no grapheme cluster, script run or
// fallback font's run is ever cut.
int cutQuality(QChar before, QChar after)
{
    const char16_t a = after.unicode();
    const char16_t b = before.unicode();
    if (a < 0x20 && a != u'\t')
        return -1;
    if (a >= 0x80 || b >= 0x80 || (b < 0x20 && b != u'\t'))
        return -1;
    if (b == u'\t')
        return 0;
    if (b == u' ')
        return 1;
    if (b == u',' || b == u';' || b == u'{' || b == u'}' || b == u'[' || b == u']' || b == u'(' || b == u')')
        return 2;
    return 3;
}

// The best place to cut `text` between `from` and `to` (both allowed); -1 when there is none.
std::int64_t findCut(QStringView text, std::int64_t from, std::int64_t to)
{
    std::int64_t best = -1;
    int bestQuality = 4;
    for (std::int64_t p = std::max<std::int64_t>(from, 1); p <= to; ++p) {
        const int quality = cutQuality(text[p - 1], text[p]);
        if (quality < 0 || quality >= bestQuality)
            continue;
        best = p;
        bestQuality = quality;
        if (quality == 0)
            break;
    }
    return best;
}

void layOutLines(QTextLayout& layout, double width, double lineHeight)
{
    layout.beginLayout();
    for (int index = 0;; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, index * lineHeight + (lineHeight - line.height()) / 2));
    }
    layout.endLayout();
}

// The ranges that fall inside [from, from + length), as offsets from `from`.
QList<QTextLayout::FormatRange> rangesWithin(
    const QList<QTextLayout::FormatRange>& ranges, std::int64_t from, std::int64_t length)
{
    QList<QTextLayout::FormatRange> inside;
    for (const QTextLayout::FormatRange& range : ranges) {
        const std::int64_t a = std::max<std::int64_t>(range.start, from);
        const std::int64_t b = std::min<std::int64_t>(std::int64_t(range.start) + range.length, from + length);
        if (b > a)
            inside.push_back({ int(a - from), int(b - a), range.format });
    }
    return inside;
}

std::unique_ptr<QTextLayout> makeLayout(QStringView text, const RowLayout::Settings& settings,
    const QTextOption& option, const QList<QTextLayout::FormatRange>& formats)
{
    auto layout = std::make_unique<QTextLayout>(text.toString(), settings.font);
    layout->setTextOption(option);
    layout->setCacheEnabled(settings.keepsGlyphs);
    if (!formats.isEmpty())
        layout->setFormats(formats);
    layOutLines(*layout, settings.lineWidth, settings.lineHeight);
    return layout;
}

// The colour ranges of [from, from + length) of the row when the settings give them.
QList<QTextLayout::FormatRange> formatsOf(const RowLayout::Settings& settings, std::int64_t from, std::int64_t length)
{
    if (!settings.formats || length <= 0)
        return {};
    return rangesWithin(settings.formats(from, from + length), from, length);
}

} // namespace

RowLayout::RowLayout(QStringView text, const Settings& settings)
    : wraps_(settings.option.wrapMode() != QTextOption::NoWrap)
    , settings_(settings)
{
    settings_.formats = nullptr;
    const bool mayCut = settings.preeditColumn < 0 && text.size() > longestWhole();
    if (mayCut) {
        if (wraps_ ? layOutWrappedPieces(text, 0, settings, pieces_, Stretch {}) == text.size()
                   : layOutPieces(text, 0, text.size(), settings, pieces_) && placePieces(0, settings)) {
            inPieces_ = true;
            numberLines(0);
            return;
        }
        pieces_.clear();
    }
    Piece whole;
    whole.length = text.size();
    whole.layout = std::make_unique<QTextLayout>(text.toString(), settings.font);
    whole.layout->setTextOption(settings.option);
    whole.layout->setCacheEnabled(settings.keepsGlyphs);
    pieces_.push_back(std::move(whole));
    Piece& piece = pieces_.front();
    if (settings.preeditColumn >= 0)
        piece.layout->setPreeditArea(settings.preeditColumn, settings.preeditText);
    if (settings.formats || settings.preeditColumn >= 0) {
        // Laid out once, with its colours.
        piece.formats = formatsOf(settings, 0, piece.length);
        piece.hasFormats = bool(settings.formats);
        piece.layout->setFormats(layoutFormats(piece));
    }
    layOutLines(*piece.layout, settings.lineWidth, settings.lineHeight);
    piece.lines = piece.layout->lineCount();
}

RowLayout::RowLayout(LongRow row, const Settings& settings)
    : long_(std::make_unique<LongRowLayout>(row.length, settings))
    , inPieces_(true)
    , wraps_(settings.option.wrapMode() != QTextOption::NoWrap)
    , settings_(settings)
{
    settings_.formats = nullptr;
}

RowLayout::~RowLayout() = default;

QList<QTextLayout::FormatRange> RowLayout::rangesInside(
    const QList<QTextLayout::FormatRange>& ranges, std::int64_t from, std::int64_t length)
{
    return rangesWithin(ranges, from, length);
}

std::int64_t RowLayout::bestCut(QStringView text, std::int64_t from, std::int64_t to)
{
    return findCut(text, from, to);
}

void RowLayout::rowMoved(LongRowWrap::Reader read)
{
    settings_.text = read;
    settings_.fixedText = {};
    if (long_)
        long_->setReader(std::move(read));
}

QList<QTextLayout::FormatRange> RowLayout::layoutFormats(const Piece& piece) const
{
    if (inPieces_ || settings_.preeditColumn < 0)
        return piece.formats;
    // The composition stands in the text at its column: ranges after it move past it, and it is
    // underlined.
    const int column = settings_.preeditColumn;
    const int length = int(settings_.preeditText.size());
    QList<QTextLayout::FormatRange> formats;
    for (QTextLayout::FormatRange range : piece.formats) {
        if (range.start >= column)
            range.start += length;
        else if (range.start + range.length > column)
            range.length += length;
        formats.push_back(range);
    }
    QTextLayout::FormatRange underline;
    underline.start = column;
    underline.length = length;
    underline.format.setFontUnderline(true);
    formats.push_back(underline);
    return formats;
}

void RowLayout::applyFormats(Piece& piece, QList<QTextLayout::FormatRange> formats)
{
    if (piece.hasFormats && piece.formats == formats)
        return;
    const bool changes = piece.formats != formats;
    piece.formats = std::move(formats);
    piece.hasFormats = true;
    if (!changes)
        return;
    if (piece.skip > 0 || piece.layout.use_count() > 1) {
        // The piece keeps part of a layout it shares: it gets its own, of its text from its first
        // line on (its lines break where they did, as lines break from their own start).
        piece.layout = makeLayout(
            QStringView(piece.layout->text()).sliced(piece.offset), settings_, settings_.option, layoutFormats(piece));
        piece.skip = 0;
        piece.offset = 0;
        return;
    }
    // New colours split the text where they change: the piece is laid out again (its lines and
    // width stay, as colours take no room).
    piece.layout->setFormats(layoutFormats(piece));
    layOutLines(*piece.layout, settings_.lineWidth, settings_.lineHeight);
}

bool RowLayout::layOutPieces(
    QStringView text, std::int64_t from, std::int64_t to, const Settings& settings, std::vector<Piece>& into)
{
    QTextOption option = settings.option;
    // A piece's width includes its trailing spaces and tab: the next piece starts where they end.
    option.setFlags(option.flags() | QTextOption::IncludeTrailingSpaces);
    std::int64_t start = from;
    while (start < to) {
        std::int64_t end = to;
        if (to - start > unwrappedPieceLength + unwrappedPieceLength / 2) {
            const std::int64_t cut = findCut(
                text, start + unwrappedPieceLength, std::min(to - 1, start + unwrappedPieceLength * 3 / 2));
            if (cut > start)
                end = cut;
        }
        const QStringView part = text.sliced(start, end - start);
        if (needsWholeLine(part))
            return false;
        Piece piece;
        piece.start = start;
        piece.length = end - start;
        piece.hasTab = part.contains(u'\t');
        piece.formats = formatsOf(settings, start, piece.length);
        piece.hasFormats = bool(settings.formats);
        piece.layout = makeLayout(part, settings, option, piece.formats);
        if (piece.layout->lineCount() != 1)
            return false;
        piece.width = piece.layout->lineAt(0).naturalTextWidth();
        into.push_back(std::move(piece));
        start = end;
    }
    return true;
}

std::int64_t RowLayout::layOutWrappedPieces(QStringView text, std::int64_t from, const Settings& settings,
    std::vector<Piece>& into, const Stretch& stretch, bool* leftRest)
{
    const std::int64_t length = text.size();
    const std::span<const std::int64_t> joins = stretch.joins;
    auto join = joins.begin();
    std::int64_t start = from;
    std::int64_t nextSpan = std::max<std::int64_t>(stretch.firstSpan, 16);
    int laidOut = 0;
    while (start < length) {
        while (join != joins.end() && *join <= start)
            ++join;
        // Lines enough: the part ends at the next old line start, as if the text ended there, and
        // the lines from there on are left to be laid out again later.
        const bool stops = laidOut >= stretch.linesWanted && join != joins.end()
            && *join - start <= pieceLength + pieceLength / 2;
        const std::int64_t firstTry = std::exchange(nextSpan, pieceLength);
        for (std::int64_t span = firstTry;; span *= 2) {
            std::int64_t end = stops ? *join : length - start <= span + span / 2 ? length : start + span;
            if (!stops && end < length && text[end - 1].isHighSurrogate())
                ++end;
            const bool last = stops || end == length;
            const QStringView part = text.sliced(start, end - start);
            if (needsWholeLine(part))
                return -1;
            auto layout = makeLayout(part, settings, settings.option, formatsOf(settings, start, end - start));
            // The last lines of a part cut short may break otherwise once the text goes on: the
            // piece keeps the lines before them, and the next one starts where they did.
            int owned = last ? layout->lineCount() : layout->lineCount() - 2;
            if (owned <= 0) {
                if (last)
                    return -1;
                continue; // lines wider than the part: a longer one
            }
            std::int64_t ownedEnd = last ? end : start + layout->lineAt(owned).textStart();
            bool joined = false;
            // Where one of the lines starts at a join, the lines from there on are the old ones.
            for (; !stops && join != joins.end() && *join <= ownedEnd; ++join) {
                if (*join == ownedEnd && !last) {
                    joined = true;
                    break;
                }
                for (int line = 1; line < owned; ++line) {
                    if (start + layout->lineAt(line).textStart() == *join) {
                        owned = line;
                        ownedEnd = *join;
                        joined = true;
                        break;
                    }
                }
                if (joined)
                    break;
            }
            Piece piece;
            piece.start = start;
            piece.length = ownedEnd - start;
            piece.lines = owned;
            piece.hasTab = text.sliced(start, piece.length).contains(u'\t');
            piece.hasFormats = bool(settings.formats);
            if (piece.hasFormats)
                piece.formats = rangesInside(layout->formats(), 0, piece.length);
            piece.layout = std::move(layout);
            into.push_back(std::move(piece));
            laidOut += owned;
            if (stops && leftRest)
                *leftRest = true;
            if (joined || stops)
                return ownedEnd;
            start = ownedEnd;
            break;
        }
    }
    return length;
}

void RowLayout::numberLines(std::size_t first)
{
    for (std::size_t i = first; i < pieces_.size(); ++i)
        pieces_[i].line = i == 0 ? 0 : pieces_[i - 1].line + (wraps_ ? pieces_[i - 1].lines : 0);
}

bool RowLayout::placePieces(std::size_t first, const Settings& settings)
{
    const double tab = settings.option.tabStopDistance();
    double x = first == 0 || first > pieces_.size() ? 0.0 : pieces_[first - 1].x + pieces_[first - 1].width;
    for (std::size_t i = first; i < pieces_.size(); ++i) {
        Piece& piece = pieces_[i];
        piece.x = x;
        // Tabs stop at multiples of the tab width from the line's start: a piece with tabs has to
        // start on one to place them where the whole line would.
        if (piece.hasTab && tab > 0 && std::abs(std::remainder(x, tab)) > 0.05)
            return false;
        x += piece.width;
    }
    return true;
}

std::vector<std::int64_t> RowLayout::pieceStarts() const
{
    if (long_)
        return long_->pieceStarts();
    std::vector<std::int64_t> starts;
    if (!inPieces_)
        return starts;
    starts.reserve(pieces_.size());
    for (const Piece& piece : pieces_)
        starts.push_back(piece.start);
    return starts;
}

QString RowLayout::text() const
{
    if (long_)
        return long_->text();
    if (!inPieces_)
        return pieces_.front().layout->text();
    QString all;
    for (const Piece& piece : pieces_)
        all += QStringView(piece.layout->text()).sliced(piece.offset, piece.length);
    return all;
}

int RowLayout::lineCount() const
{
    if (long_)
        return long_->lineCount();
    if (!inPieces_)
        return pieces_.front().layout->lineCount();
    return wraps_ ? pieces_.back().line + pieces_.back().lines : 1;
}

std::vector<std::int64_t> RowLayout::lineStarts() const
{
    if (long_)
        return long_->lineStarts();
    std::vector<std::int64_t> starts;
    if (inPieces_ && !wraps_) {
        starts.push_back(0);
        return starts;
    }
    if (!inPieces_ && (settings_.preeditColumn >= 0 || needsWholeLine(pieces_.front().layout->text())))
        return starts;
    for (const Piece& piece : pieces_) {
        const int lines = inPieces_ ? linesOf(piece) : piece.layout->lineCount();
        for (int i = 0; i < lines; ++i)
            starts.push_back(lineStart(piece, i));
    }
    if (starts.empty())
        starts.push_back(0);
    return starts;
}

double RowLayout::naturalWidth() const
{
    if (long_)
        return long_->naturalWidth();
    if (inPieces_ && !wraps_)
        return pieces_.back().x + pieces_.back().width;
    double width = 0;
    for (const Piece& piece : pieces_)
        for (int i = 0; i < linesOf(piece); ++i)
            width = std::max(width, lineOf(piece, i).naturalTextWidth());
    return width;
}

std::size_t RowLayout::pieceAt(std::int64_t column) const
{
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), column,
        [](std::int64_t value, const Piece& piece) { return value < piece.start; });
    return after == pieces_.begin() ? 0 : std::size_t(after - pieces_.begin()) - 1;
}

std::size_t RowLayout::pieceAtX(double x) const
{
    const auto after = std::upper_bound(
        pieces_.begin(), pieces_.end(), x, [](double value, const Piece& piece) { return value < piece.x; });
    return after == pieces_.begin() ? 0 : std::size_t(after - pieces_.begin()) - 1;
}

std::size_t RowLayout::pieceAtLine(int line) const
{
    const auto after = std::upper_bound(
        pieces_.begin(), pieces_.end(), line, [](int value, const Piece& piece) { return value < piece.line; });
    return after == pieces_.begin() ? 0 : std::size_t(after - pieces_.begin()) - 1;
}

RowLayout::CaretPlace RowLayout::caretPlace(int column) const
{
    if (long_)
        return long_->caretPlace(column);
    const Piece& piece = pieces_[pieceAt(column)];
    if (inPieces_ && !wraps_) {
        const int inPiece = int(std::clamp<std::int64_t>(column - piece.start, 0, piece.length));
        return { 0, piece.x + piece.layout->lineAt(0).cursorToX(inPiece) };
    }
    // A whole row's column counts the composition in it; a wrapped piece's stays inside it.
    const int inLayout = inPieces_
        ? int(std::clamp<std::int64_t>(column - piece.start, 0, piece.length) + piece.offset)
        : column;
    const QTextLine line = piece.layout->lineForTextPosition(inLayout);
    if (!line.isValid())
        return {};
    return { piece.line + std::clamp(line.lineNumber() - piece.skip, 0, std::max(0, piece.lines - 1)),
        line.cursorToX(inLayout) };
}

int RowLayout::lineOf(std::int64_t column) const
{
    if (long_)
        return long_->lineOf(column);
    return caretPlace(int(std::clamp<std::int64_t>(column, 0, std::numeric_limits<int>::max()))).line;
}

int RowLayout::cursorAt(int line, double x) const
{
    if (long_)
        return int(long_->cursorAt(line, x));
    if (inPieces_ && !wraps_) {
        const Piece& piece = pieces_[pieceAtX(x)];
        return int(piece.start) + piece.layout->lineAt(0).xToCursor(x - piece.x);
    }
    const Piece& piece = pieces_[pieceAtLine(line)];
    const int lines = linesOf(piece);
    if (lines <= 0)
        return int(piece.start);
    return int(piece.start - piece.offset) + lineOf(piece, std::clamp(line - piece.line, 0, lines - 1)).xToCursor(x);
}

std::vector<RowLayout::LineSpan> RowLayout::spans(std::int64_t from, std::int64_t to, const QRectF* area) const
{
    if (long_)
        return long_->spans(from, to, area);
    std::vector<LineSpan> result;
    if (inPieces_ && !wraps_) {
        // Pieces hold left-to-right text only: the characters run from the first one's left edge
        // to the last one's right edge.
        const std::int64_t length = pieces_.back().start + pieces_.back().length;
        const std::int64_t a = std::max<std::int64_t>(from, 0);
        const std::int64_t b = std::min(to, length);
        if (b <= a)
            return result;
        result.push_back({ 0, caretPlace(int(a)).x, caretPlace(int(b)).x });
        return result;
    }
    for (std::size_t i = inPieces_ ? pieceAt(std::max<std::int64_t>(from, 0)) : 0;
         i < pieces_.size() && (!inPieces_ || pieces_[i].start < to); ++i) {
        const Piece& piece = pieces_[i];
        const int lines = linesOf(piece);
        // Row offsets of the piece's layout start here.
        const std::int64_t base = piece.start - piece.offset;
        for (int index = 0; index < lines; ++index) {
            const QTextLine line = lineOf(piece, index);
            const std::int64_t lineBegin = base + line.textStart();
            const std::int64_t lineEnd = lineBegin + line.textLength();
            const std::int64_t a = std::max(from, lineBegin);
            const std::int64_t b = std::min(to, lineEnd);
            if (b <= a)
                continue;
            const double x1 = line.cursorToX(int(a - base));
            const double x2 = line.cursorToX(int(b - base));
            result.push_back({ piece.line + index, std::min(x1, x2), std::max(x1, x2) });
        }
    }
    return result;
}

std::pair<std::size_t, std::size_t> RowLayout::piecesIn(const QRectF& area) const
{
    if (!inPieces_)
        return { 0, 1 };
    if (wraps_) {
        const double height = settings_.lineHeight > 0 ? settings_.lineHeight : 1;
        // A line's glyphs may reach a little into the lines next to it.
        const int top = int(std::floor(area.top() / height)) - 1;
        const int bottom = int(std::floor(area.bottom() / height)) + 1;
        const std::size_t first = pieceAtLine(top);
        const std::size_t last = pieceAtLine(std::max(top, bottom));
        return { first, last + 1 };
    }
    // Glyphs may reach a little past their piece (italics, wide marks): pieces just outside the
    // area count too.
    const double slack = 4 * QFontMetricsF(settings_.font).height();
    std::size_t first = pieceAtX(area.left() - slack);
    std::size_t end = first;
    while (end < pieces_.size() && pieces_[end].x <= area.right() + slack)
        ++end;
    return { first, std::max(end, first + 1) };
}

std::pair<std::int64_t, std::int64_t> RowLayout::columnsIn(const QRectF& area) const
{
    if (long_)
        return long_->columnsIn(area);
    const auto [first, end] = piecesIn(area);
    const Piece& last = pieces_[end - 1];
    return { pieces_[first].start, last.start + last.length };
}

void RowLayout::draw(QPainter* painter, const QPointF& origin, const FormatSource& formats,
    const QList<QTextLayout::FormatRange>& selections, const QRectF& clip)
{
    if (long_) {
        long_->draw(painter, origin, formats, selections, clip);
        return;
    }
    const bool clips = clip.isValid();
    const auto [first, end]
        = clips ? piecesIn(clip.translated(-origin)) : std::pair<std::size_t, std::size_t> { 0, pieces_.size() };
    // The colours of the pieces in view, asked for at once.
    QList<QTextLayout::FormatRange> colours;
    if (formats)
        colours = formats(pieces_[first].start, pieces_[end - 1].start + pieces_[end - 1].length);
    for (std::size_t i = first; i < end; ++i) {
        Piece& piece = pieces_[i];
        applyFormats(piece, rangesInside(colours, piece.start, piece.length));
        const QPointF at = origin
            + QPointF(piece.x, inPieces_ && wraps_ ? (piece.line - piece.skip) * settings_.lineHeight : 0.0);
        QRectF area = clip;
        bool clipsAbove = false;
        if (inPieces_ && wraps_) {
            // Only the piece's own lines: its layout may hold the start of the next piece's, and Qt
            // draws every line that reaches into the area (glyphs reaching past a line's band, as
            // the whole row draws them, included).
            double top = clips ? clip.top() : at.y() - 1e9;
            double bottom = clips ? clip.bottom() : at.y() + 1e9;
            if (piece.layout->lineCount() > piece.skip + piece.lines)
                bottom = std::min(bottom, at.y() + lineOf(piece, piece.lines).y() - 0.1);
            if (piece.skip > 0) {
                // The lines before the piece's are older text, and Qt draws the line before the
                // area too: the painter stops at the top of the piece's first line.
                top = std::max(top, at.y() + piece.skip * settings_.lineHeight);
                clipsAbove = true;
            }
            if (bottom <= top)
                continue;
            area = QRectF(clips ? clip.left() : at.x() - 1e9, top, clips ? clip.width() : 2e9, bottom - top);
        }
        if (clipsAbove) {
            painter->save();
            painter->setClipRect(
                QRectF(area.left(), area.top(), area.width(), area.height() + 2 * settings_.lineHeight), Qt::IntersectClip);
        }
        piece.layout->draw(painter, at,
            // A wrapped piece's layout goes on past its own text: a selection that goes on past
            // the piece is drawn so (Qt marks the end of a line the selection runs past).
            inPieces_ ? rangesInside(selections, piece.start - piece.offset, piece.layout->text().size()) : selections,
            area);
        if (clipsAbove)
            painter->restore();
    }
}

bool RowLayout::edited(QStringView text, std::int64_t position, std::int64_t removed, std::int64_t added,
    const Settings& settings, int linesWanted)
{
    lastEditLines_.reset();
    if (long_) {
        settings_ = settings;
        settings_.formats = nullptr;
        if (!long_->edited(position, removed, added, settings, linesWanted))
            return false;
        lastEditLines_ = long_->linesChangedByLastEdit();
        return true;
    }
    if (!inPieces_ || settings.preeditColumn >= 0)
        return false;
    const std::int64_t oldLength = pieces_.back().start + pieces_.back().length;
    const std::int64_t change = added - removed;
    if (position < 0 || removed < 0 || added < 0 || position + removed > oldLength
        || std::int64_t(text.size()) != oldLength + change || text.size() <= longestWhole() / 2)
        return false;
    settings_ = settings;
    settings_.formats = nullptr;
    if (wraps_)
        return editedWrapped(text, position, removed, added, settings, linesWanted);
    // The pieces the change touches, and the one before when it starts at a piece's start (the
    // text on both sides of that cut changed neighbours): laid out again from their new text.
    const std::size_t first = pieceAt(std::max<std::int64_t>(position - 1, 0));
    const std::size_t last = position + removed < oldLength ? pieceAt(position + removed) : pieces_.size() - 1;
    const std::int64_t from = pieces_[first].start;
    const std::int64_t to = pieces_[last].start + pieces_[last].length + change;
    std::vector<Piece> fresh;
    if (!layOutPieces(text, from, to, settings, fresh))
        return false;
    for (std::size_t i = last + 1; i < pieces_.size(); ++i)
        pieces_[i].start += change;
    pieces_.erase(pieces_.begin() + std::ptrdiff_t(first), pieces_.begin() + std::ptrdiff_t(last) + 1);
    pieces_.insert(pieces_.begin() + std::ptrdiff_t(first), std::make_move_iterator(fresh.begin()),
        std::make_move_iterator(fresh.end()));
    if (pieces_.empty() || !placePieces(first, settings))
        return false;
    lastEditLines_ = LineRange { 0, 0 };
    return true;
}

RowLayout::LineRange RowLayout::changedLines(const std::vector<std::int64_t>& was, std::int64_t oldEnd,
    const std::vector<std::int64_t>& now, std::int64_t newEnd, std::int64_t oldLength, std::int64_t position,
    std::int64_t removed, std::int64_t change)
{
    auto end = [](const std::vector<std::int64_t>& starts, std::size_t i, std::int64_t last) {
        return i + 1 < starts.size() ? starts[i + 1] : last;
    };
    std::size_t same = 0;
    while (same < was.size() && same < now.size() && was[same] == now[same]
        && end(was, same, oldEnd) == end(now, same, newEnd) && end(was, same, oldEnd) <= position
        && end(was, same, oldEnd) < oldLength)
        ++same;
    std::size_t sameAfter = 0;
    while (sameAfter < was.size() - same && sameAfter < now.size() - same) {
        const std::size_t i = was.size() - 1 - sameAfter;
        const std::size_t j = now.size() - 1 - sameAfter;
        if (was[i] < position + removed || was[i] + change != now[j]
            || end(was, i, oldEnd) + change != end(now, j, newEnd))
            break;
        ++sameAfter;
    }
    same = std::min(same, now.empty() ? 0 : now.size() - 1);
    const int last = int(now.size() - sameAfter) - 1;
    return { int(same), std::max(int(same), last) };
}

bool RowLayout::editedWrapped(QStringView text, std::int64_t position, std::int64_t removed, std::int64_t added,
    const Settings& settings, int linesWanted)
{
    // The line the change falls in. The text is laid out again from two lines before it: the change
    // may pull text up into the line before it, and that line's first word may then fit on the line
    // before that. A line still starts there, as the text before it is the same.
    const std::size_t hit = pieceAt(position);
    const Piece& piece = pieces_[hit];
    const QTextLine line = piece.layout->lineForTextPosition(
        int(std::clamp<std::int64_t>(position - piece.start, 0, piece.length) + piece.offset));
    const int editLine = line.isValid() ? std::clamp(line.lineNumber() - piece.skip, 0, std::max(0, linesOf(piece) - 1)) : 0;
    const int fromLine = std::max(0, piece.line + editLine - 2);
    // The first part holds the lines up to a few after the change.
    const std::int64_t perLine = std::max<std::int64_t>(16, piece.length / std::max(1, linesOf(piece)));
    const std::int64_t firstSpan = std::min(pieceLength, position + added - lineStartAt(fromLine) + 4 * perLine);
    lastEditLines_ = relayOut(text, fromLine, { hit, editLine + 1 }, { position, removed, added - removed }, settings,
        firstSpan, std::max(linesWanted - fromLine, 8));
    return lastEditLines_.has_value();
}

std::int64_t RowLayout::lineStartAt(int line) const
{
    const Piece& piece = pieces_[pieceAtLine(line)];
    const int inPiece = line - piece.line;
    return inPiece > 0 ? lineStart(piece, inPiece) : piece.start;
}

std::optional<RowLayout::LineRange> RowLayout::relayOut(QStringView text, int fromLine, LinePlace joinsFrom,
    const Change& change, const Settings& settings, std::int64_t firstSpan, int linesWanted)
{
    const std::int64_t oldLength = pieces_.back().start + pieces_.back().length;
    const int oldLineCount = lineCount();
    const std::size_t first = pieceAtLine(fromLine);
    const int keptLines = fromLine - pieces_[first].line;
    const std::int64_t from = lineStartAt(fromLine);
    const std::int64_t delta = change.delta;

    // Where old lines after the change start, in the new text: once a new line starts at one of
    // them, the lines from there on are the old ones, moved. The lines of the piece `joinsFrom`
    // names from its line on and of the piece after it, then the later pieces' starts.
    std::vector<std::int64_t> joins;
    std::vector<LinePlace> joinPlaces;
    for (std::size_t i = joinsFrom.piece; i < pieces_.size(); ++i) {
        const Piece& piece = pieces_[i];
        const int lines = i <= joinsFrom.piece + 1 ? linesOf(piece) : 1;
        for (int line = i == joinsFrom.piece ? joinsFrom.line : 0; line < lines; ++line) {
            const std::int64_t start = line == 0 ? piece.start : lineStart(piece, line);
            if (start >= change.position + change.removed) {
                joins.push_back(start + delta);
                joinPlaces.push_back({ i, line });
            }
        }
    }
    std::vector<Piece> fresh;
    bool leftRest = false;
    const std::int64_t reached = layOutWrappedPieces(text, from, settings, fresh, { joins, firstSpan, linesWanted }, &leftRest);
    if (reached < 0 || fresh.empty())
        return std::nullopt;
    std::optional<LinePlace> joined;
    for (std::size_t j = 0; j < joins.size(); ++j)
        if (joins[j] == reached)
            joined = joinPlaces[j];

    // Which lines look different: the old lines of the stretch laid out again against the new ones.
    const std::int64_t oldReached = joined ? reached - delta : oldLength;
    std::vector<std::int64_t> was;
    for (std::size_t i = first; i < pieces_.size() && pieces_[i].start < oldReached; ++i)
        for (int line = i == first ? keptLines : 0; line < linesOf(pieces_[i]); ++line)
            if (const std::int64_t start = lineStart(pieces_[i], line); start < oldReached)
                was.push_back(start);
    std::vector<std::int64_t> now;
    for (const Piece& piece : fresh)
        for (int line = 0; line < piece.lines; ++line)
            now.push_back(lineStart(piece, line));
    const LineRange stretch
        = changedLines(was, oldReached, now, reached, oldLength, change.position, change.removed, delta);

    // A stretch that starts where lines are still to be laid out again goes on being so; one that
    // starts before any such place lays out the whole row's lines, and a line it joins at is one.
    if (keptLines == 0 && pieces_[first].rest)
        fresh.front().rest = true;
    const bool fromWholeRowsLine
        = std::none_of(pieces_.begin(), pieces_.begin() + std::ptrdiff_t(first) + 1, [](const Piece& p) { return p.rest; });
    // The old lines from the join on stay: whole pieces, and the end of a piece whose line the new
    // lines joined at, which keeps the lines it has from there in its layout. Unless the stretch
    // stopped short, a line of the whole row starts at the join.
    std::size_t kept = pieces_.size();
    std::optional<Piece> tail;
    if (joined) {
        kept = joined->piece;
        if (joined->line > 0) {
            const Piece& old = pieces_[joined->piece];
            const std::int64_t oldStart = reached - delta;
            Piece rest;
            rest.start = reached;
            rest.length = old.start + old.length - oldStart;
            rest.lines = old.lines - joined->line;
            rest.skip = old.skip + joined->line;
            rest.offset = lineOf(old, joined->line).textStart();
            rest.hasTab = text.sliced(rest.start, rest.length).contains(u'\t');
            rest.formats = rangesInside(old.formats, oldStart - old.start, rest.length);
            rest.hasFormats = old.hasFormats;
            rest.layout = old.layout;
            rest.rest = leftRest;
            tail = std::move(rest);
            ++kept;
        } else {
            pieces_[kept].rest = leftRest || (pieces_[kept].rest && !fromWholeRowsLine);
        }
    }
    for (std::size_t i = kept; i < pieces_.size(); ++i)
        pieces_[i].start += delta;
    // The piece the lines laid out again start in keeps its lines before them (its layout holds
    // the old text after them, never drawn).
    std::size_t replaced = first;
    if (keptLines > 0) {
        Piece& piece = pieces_[first];
        piece.length = from - piece.start;
        piece.lines = keptLines;
        piece.hasTab = text.sliced(piece.start, piece.length).contains(u'\t');
        piece.formats = rangesInside(piece.formats, 0, piece.length);
        replaced = first + 1;
    }
    if (tail)
        fresh.push_back(std::move(*tail));
    pieces_.erase(pieces_.begin() + std::ptrdiff_t(replaced), pieces_.begin() + std::ptrdiff_t(kept));
    pieces_.insert(pieces_.begin() + std::ptrdiff_t(replaced), std::make_move_iterator(fresh.begin()),
        std::make_move_iterator(fresh.end()));
    numberLines(first);
    if (was.size() != now.size())
        return LineRange { fromLine + stretch.first, std::max(oldLineCount, lineCount()) - 1 };
    return LineRange { fromLine + stretch.first, fromLine + stretch.last };
}

void RowLayout::keepLongRowLines(const LongRowWrap::FixedText& sameText) const
{
    if (!long_)
        return;
    if (sameText.owner.expired())
        long_->keepLines();
    else
        long_->carryTo(sameText);
}

bool RowLayout::hasLinesToLayOut() const
{
    if (long_)
        return long_->hasLinesToLayOut();
    return inPieces_ && wraps_ && std::ranges::any_of(pieces_, [](const Piece& piece) { return piece.rest; });
}

std::optional<RowLayout::LineRange> RowLayout::layOutMoreLines(QStringView text, const Settings& settings, int lines)
{
    if (long_) {
        settings_ = settings;
        settings_.formats = nullptr;
        return long_->layOutMoreLines(settings, lines);
    }
    const auto found = std::ranges::find_if(pieces_, [](const Piece& piece) { return piece.rest; });
    if (!inPieces_ || !wraps_ || found == pieces_.end())
        return std::nullopt;
    const std::size_t at = std::size_t(found - pieces_.begin());
    const std::int64_t length = pieces_.back().start + pieces_.back().length;
    if (at == 0 || std::int64_t(text.size()) != length) {
        found->rest = false;
        return std::nullopt;
    }
    settings_ = settings;
    settings_.formats = nullptr;
    // The piece before was cut short at the piece's start: its last line is where the whole row's
    // lines may first break otherwise.
    const Piece& before = pieces_[at - 1];
    const int fromLine = before.line + std::max(0, linesOf(before) - 1);
    const std::int64_t seam = found->start;
    const std::optional<LineRange> changed = relayOut(text, fromLine, { at, 0 }, { seam, 0, 0 }, settings,
        pieceLength, lines);
    if (!changed) {
        // The text needs the whole line now: nothing more is laid out here.
        for (Piece& piece : pieces_)
            piece.rest = false;
    }
    return changed;
}

} // namespace tavlon
