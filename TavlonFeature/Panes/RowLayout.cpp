#include "Panes/RowLayout.h"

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

} // namespace

RowLayout::RowLayout(QStringView text, const Settings& settings)
{
    const bool mayCut = settings.option.wrapMode() == QTextOption::NoWrap && settings.preeditColumn < 0
        && text.size() > longestWholeRow;
    if (mayCut && layOutPieces(text, 0, text.size(), settings, pieces_) && placePieces(0, settings))
        return;
    pieces_.clear();
    whole_ = std::make_unique<QTextLayout>(text.toString(), settings.font);
    if (settings.preeditColumn >= 0) {
        whole_->setPreeditArea(settings.preeditColumn, settings.preeditText);
        QTextLayout::FormatRange underline;
        underline.start = settings.preeditColumn;
        underline.length = int(settings.preeditText.size());
        underline.format.setFontUnderline(true);
        whole_->setFormats({ underline });
    }
    whole_->setTextOption(settings.option);
    whole_->setCacheEnabled(settings.keepsGlyphs);
    layOutLines(*whole_, settings.lineWidth, settings.lineHeight);
}

RowLayout::~RowLayout() = default;

bool RowLayout::layOutPieces(
    QStringView text, std::int64_t from, std::int64_t to, const Settings& settings, std::vector<Piece>& into)
{
    QTextOption option = settings.option;
    // A piece's width includes its trailing spaces and tab: the next piece starts where they end.
    option.setFlags(option.flags() | QTextOption::IncludeTrailingSpaces);
    std::int64_t start = from;
    while (start < to) {
        std::int64_t end = to;
        if (to - start > pieceLength + pieceLength / 2) {
            const std::int64_t cut = findCut(text, start + pieceLength, std::min(to - 1, start + pieceLength * 3 / 2));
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
        piece.layout = std::make_unique<QTextLayout>(part.toString(), settings.font);
        piece.layout->setTextOption(option);
        piece.layout->setCacheEnabled(settings.keepsGlyphs);
        layOutLines(*piece.layout, settings.lineWidth, settings.lineHeight);
        if (piece.layout->lineCount() != 1)
            return false;
        piece.width = piece.layout->lineAt(0).naturalTextWidth();
        into.push_back(std::move(piece));
        start = end;
    }
    return true;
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
    std::vector<std::int64_t> starts;
    starts.reserve(pieces_.size());
    for (const Piece& piece : pieces_)
        starts.push_back(piece.start);
    return starts;
}

QString RowLayout::text() const
{
    if (whole_)
        return whole_->text();
    QString all;
    for (const Piece& piece : pieces_)
        all += piece.layout->text();
    return all;
}

int RowLayout::lineCount() const
{
    return whole_ ? whole_->lineCount() : 1;
}

double RowLayout::naturalWidth() const
{
    if (!whole_)
        return pieces_.empty() ? 0.0 : pieces_.back().x + pieces_.back().width;
    double width = 0;
    for (int i = 0; i < whole_->lineCount(); ++i)
        width = std::max(width, whole_->lineAt(i).naturalTextWidth());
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

RowLayout::CaretPlace RowLayout::caretPlace(int column) const
{
    if (whole_) {
        const QTextLine line = whole_->lineForTextPosition(column);
        return line.isValid() ? CaretPlace { line.lineNumber(), line.cursorToX(column) } : CaretPlace {};
    }
    if (pieces_.empty())
        return {};
    const Piece& piece = pieces_[pieceAt(column)];
    const int inPiece = int(std::clamp<std::int64_t>(column - piece.start, 0, piece.length));
    return { 0, piece.x + piece.layout->lineAt(0).cursorToX(inPiece) };
}

int RowLayout::cursorAt(int line, double x) const
{
    if (whole_) {
        if (whole_->lineCount() == 0)
            return 0;
        return whole_->lineAt(std::clamp(line, 0, whole_->lineCount() - 1)).xToCursor(x);
    }
    if (pieces_.empty())
        return 0;
    const Piece& piece = pieces_[pieceAtX(x)];
    return int(piece.start) + piece.layout->lineAt(0).xToCursor(x - piece.x);
}

std::vector<RowLayout::LineSpan> RowLayout::spans(std::int64_t from, std::int64_t to) const
{
    std::vector<LineSpan> result;
    if (whole_) {
        for (int index = 0; index < whole_->lineCount(); ++index) {
            const QTextLine line = whole_->lineAt(index);
            const std::int64_t lineStart = line.textStart();
            const std::int64_t lineEnd = lineStart + line.textLength();
            const std::int64_t a = std::max(from, lineStart);
            const std::int64_t b = std::min(to, lineEnd);
            if (b <= a)
                continue;
            const double x1 = line.cursorToX(int(a));
            const double x2 = line.cursorToX(int(b));
            result.push_back({ index, std::min(x1, x2), std::max(x1, x2) });
        }
        return result;
    }
    if (pieces_.empty())
        return result;
    // Pieces hold left-to-right text only: the characters run from the first one's left edge to
    // the last one's right edge.
    const std::int64_t length = pieces_.back().start + pieces_.back().length;
    const std::int64_t a = std::max<std::int64_t>(from, 0);
    const std::int64_t b = std::min(to, length);
    if (b <= a)
        return result;
    result.push_back({ 0, caretPlace(int(a)).x, caretPlace(int(b)).x });
    return result;
}

void RowLayout::draw(QPainter* painter, const QPointF& origin, const QList<QTextLayout::FormatRange>& formats,
    const QRectF& clip) const
{
    if (whole_) {
        whole_->draw(painter, origin, formats, clip);
        return;
    }
    // Glyphs may reach a little past their piece (italics, wide marks): pieces just outside the
    // clip are drawn too.
    const double slack = 4 * QFontMetricsF(pieces_.empty() ? QFont() : pieces_.front().layout->font()).height();
    const bool clips = clip.isValid();
    const double left = clip.left() - origin.x() - slack;
    const double right = clip.right() - origin.x() + slack;
    std::size_t first = clips ? pieceAtX(left) : 0;
    for (std::size_t i = first; i < pieces_.size(); ++i) {
        const Piece& piece = pieces_[i];
        if (clips && piece.x > right)
            break;
        QList<QTextLayout::FormatRange> own;
        for (const QTextLayout::FormatRange& range : formats) {
            const std::int64_t a = std::max<std::int64_t>(range.start, piece.start);
            const std::int64_t b = std::min<std::int64_t>(std::int64_t(range.start) + range.length, piece.start + piece.length);
            if (b > a)
                own.push_back({ int(a - piece.start), int(b - a), range.format });
        }
        piece.layout->draw(painter, origin + QPointF(piece.x, 0), own, clip);
    }
}

bool RowLayout::edited(
    QStringView text, std::int64_t position, std::int64_t removed, std::int64_t added, const Settings& settings)
{
    if (whole_ || pieces_.empty() || settings.preeditColumn >= 0)
        return false;
    const std::int64_t oldLength = pieces_.back().start + pieces_.back().length;
    const std::int64_t change = added - removed;
    if (position < 0 || removed < 0 || added < 0 || position + removed > oldLength
        || std::int64_t(text.size()) != oldLength + change || text.size() <= longestWholeRow / 2)
        return false;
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
    return !pieces_.empty() && placePieces(first, settings);
}

} // namespace tavlon
