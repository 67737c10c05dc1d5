/*
 * Groups a gutter's rows into runs that share a blame hash, finds runs by row, and lays out and
 * paints a run's label. Rebuilding turns the display rows into one optional blame line per row,
 * merges neighbours with equal hashes, and replaces the held runs only when the result differs.
 * Both lookups are binary searches over the held runs, so they need them in row order without
 * overlap. The least width repeats the layout's margins and date shape, so a change to one has to
 * reach the other.
 */
#include "Panes/BlameColumn.h"

#include "Panes/BlameCommitPopover.h"
#include "Panes/GutterDrawing.h"
#include "Syntax/DiffPalette.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace tavlon {

QFont BlameColumn::hashFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9);
    font.setWeight(QFont::Normal);
    return font;
}

QFont BlameColumn::labelFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(9.5);
    return font;
}

namespace {

// The widest a date text can be: every digit is tried, as a font may not give them one width.
double widestDateWidth(const QFontMetricsF& metrics)
{
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        const QString two(2, QLatin1Char(digit));
        widest = std::max(widest, metrics.horizontalAdvance(two + u'.' + two + u'.' + two));
    }
    return widest;
}

constexpr qsizetype shortestHash = 4;

} // namespace

double BlameColumn::leastWidth(const QFont& labelFont)
{
    // The two 8s are the margins `layout` leaves at either side; rounding up keeps a fractional
    // date width from being cut short.
    return std::max(narrowWidth, std::ceil(8 + widestDateWidth(QFontMetricsF(labelFont)) + 8));
}

QString blameDateText(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    // `widestDateWidth` measures this same shape, three pairs of digits with two dots; another
    // format here needs another measure there.
    return date.toLocalTime().toString(QStringLiteral("dd.MM.yy"));
}

QString BlameColumn::Run::hashText() const
{
    return isUncommitted() ? QStringLiteral("\u2014") : sha.left(8);
}

QString BlameColumn::Run::authorText() const
{
    if (isUncommitted())
        return QStringLiteral("Uncommitted");
    return commit ? commit->authorName : QStringLiteral("Unknown");
}

QString BlameColumn::Run::dateText() const
{
    return commit ? blameDateText(commit->authorDate) : QString();
}

BlameColumn::Run::Label BlameColumn::Run::layout(
    double x, double width, const QFontMetricsF& hashMetrics, const QFontMetricsF& labelMetrics) const
{
    Label label;
    const double left = x + 8;
    // For example, at x 0 and width 180 the label spans 8 to 172. A date 45 wide starts at 127 and
    // leaves the rest up to 120; a hash 44 wide then puts the author at 59 with 61 to fill.
    double right = x + width - 8;
    // The date first: it is always drawn whole, at the right.
    label.date = dateText();
    if (!label.date.isEmpty()) {
        // In a column too narrow for the date, it starts at the left margin and runs over the
        // right one. The room left for the hash is then negative, so the hash is dropped below.
        label.dateX = std::max(left, right - labelMetrics.horizontalAdvance(label.date));
        right = label.dateX - 7;
    }
    // Then the hash, whole when it fits, else shortened; then the author in what is left.
    label.hash = hashText();
    label.hashX = left;
    const double room = right - left;
    if (hashMetrics.horizontalAdvance(label.hash) > room) {
        // No room for an author: the hash is shortened, down to a few characters, or left out.
        const qsizetype least = std::min(shortestHash, label.hash.size());
        while (label.hash.size() > least && hashMetrics.horizontalAdvance(label.hash) > room)
            label.hash.chop(1);
        if (hashMetrics.horizontalAdvance(label.hash) > room)
            label.hash.clear();
        return label;
    }
    label.authorX = left + hashMetrics.horizontalAdvance(label.hash) + 7;
    // Less room than a few letters shows no author rather than an ellipsis alone.
    if (right - label.authorX >= 24) {
        label.authorWidth = right - label.authorX;
        label.author = labelMetrics.elidedText(authorText(), Qt::ElideRight, label.authorWidth);
    }
    return label;
}

void BlameColumn::Run::draw(QPainter& painter, bool hovered, double x, double width, double y, double rowHeight) const
{
    // Away from the pointer the hash is drawn at 0.8 * 0.75 = 0.6 of the ink's alpha, and the date
    // and author at 0.75.
    const double emphasis = hovered ? 1.0 : 0.75;
    const QColor ink = DiffPalette::secondaryInk().current();
    const QFont monospaced = hashFont();
    const QFont font = labelFont();
    const QFontMetricsF hashMetrics(monospaced);
    const QFontMetricsF metrics(font);
    const Label label = layout(x, width, hashMetrics, metrics);

    painter.save();
    if (!label.hash.isEmpty()) {
        painter.setFont(monospaced);
        painter.setPen(scaledAlpha(ink, 0.8 * emphasis));
        // Drawing at a point places the baseline, hence the added ascent; the author's rectangle
        // below takes the top of the text instead. Each font is centred by its own height.
        painter.drawText(
            QPointF(label.hashX, y + (rowHeight - hashMetrics.height()) * 0.5 + hashMetrics.ascent()), label.hash);
    }
    painter.setFont(font);
    painter.setPen(scaledAlpha(ink, emphasis));
    const double textTop = y + (rowHeight - metrics.height()) * 0.5;
    if (!label.date.isEmpty())
        painter.drawText(QPointF(label.dateX, textTop + metrics.ascent()), label.date);
    if (!label.author.isEmpty()) {
        const QRectF box(label.authorX, textTop, label.authorWidth, rowHeight);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label.author);
    }
    painter.restore();
}

double BlameColumn::widthBeside(double paneWidth, double gutterWidth)
{
    const double least = leastWidth();
    // The upper bound is raised to the least width because `std::clamp` needs its bounds in order,
    // and a large font can push the least past `fullWidth`. A pane of 600 with a gutter of 100
    // gives 600 - 100 - 340 = 160.
    return std::clamp(paneWidth - gutterWidth - roomForText, least, std::max(fullWidth, least));
}

bool BlameColumn::rebuildRuns(const std::optional<BlameResult>& blame, std::span<const DisplayRow> rows)
{
    if (!blame || blame->lines.isEmpty()) {
        if (runs_.empty())
            return false;
        runs_.clear();
        hovered.reset();
        return true;
    }
    std::vector<std::optional<BlameLine>> lines;
    lines.reserve(rows.size());
    for (const DisplayRow& row : rows) {
        const auto line = row.line();
        // A row without a line still gets an entry, so that an index in `lines` stays the row's
        // number.
        lines.push_back(line ? blame->line(static_cast<qsizetype>(*line)) : std::nullopt);
    }
    return setRuns(runs(lines, blame->commits));
}

bool BlameColumn::setRuns(std::vector<Run> runs)
{
    if (runs == runs_)
        return false;
    runs_ = std::move(runs);
    if (runs_.empty())
        hovered.reset();
    return true;
}

std::vector<BlameColumn::Run> BlameColumn::runs(
    std::span<const std::optional<BlameLine>> lines, const QHash<QString, GitCommit>& commits)
{
    std::vector<Run> result;
    std::optional<std::int64_t> openStart;
    QString openSHA;
    // Ends the open run before row `end`, which is not part of it; does nothing when no run is
    // open.
    const auto close = [&](std::int64_t end) {
        if (!openStart || *openStart >= end)
            return;
        Run run { { *openStart, end }, openSHA, std::nullopt };
        const auto found = commits.constFind(openSHA);
        if (found != commits.constEnd())
            run.commit = *found;
        result.push_back(std::move(run));
        openStart.reset();
    };
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto row = static_cast<std::int64_t>(index);
        const auto& line = lines[index];
        if (!line) {
            close(row);
            continue;
        }
        // `openSHA` outlives a closed run, so `openStart` has to be checked too: the hashes a, a,
        // none, a give the runs 0 to 2 and 3 to 4, ends excluded, not one run across the gap.
        if (openStart && line->sha == openSHA)
            continue;
        // Closing comes before `openSHA` is replaced, as the closed run takes its hash from there.
        close(row);
        openStart = row;
        openSHA = line->sha;
    }
    close(static_cast<std::int64_t>(lines.size()));
    return result;
}

std::optional<BlameColumn::Run> BlameColumn::run(std::int64_t containingRow) const
{
    // Finds the first run that starts after the row; only the one before it can hold the row. It
    // may still end too early: with runs 0 to 2 and 6 to 8, row 4 yields the first, and the check
    // below rejects it.
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), containingRow,
        [](std::int64_t row, const Run& run) { return row < run.rows.lowerBound; });
    if (after == runs_.begin())
        return std::nullopt;
    const Run& candidate = *std::prev(after);
    if (!candidate.rows.contains(containingRow))
        return std::nullopt;
    return candidate;
}

std::vector<BlameColumn::Run> BlameColumn::runs(std::int64_t first, std::int64_t last) const
{
    std::vector<Run> result;
    // Runs are in order and never overlap: start at the first run that ends after `first`.
    auto it = std::upper_bound(
        runs_.begin(), runs_.end(), first, [](std::int64_t row, const Run& run) { return row < run.rows.upperBound; });
    // `last` is itself included, so a run that starts right on it still counts.
    for (; it != runs_.end() && it->rows.lowerBound <= last; ++it)
        result.push_back(*it);
    return result;
}

void openBlameCommit(const GitCommit& commit, const std::function<void(const GitCommit&)>& handler)
{
    if (handler)
        handler(commit);
    // Closes the popover even when no handler is set.
    BlameCommitPopover::closeCurrent();
}

} // namespace tavlon
