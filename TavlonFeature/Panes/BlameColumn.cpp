#include "Panes/BlameColumn.h"

#include "Panes/BlameCommitPopover.h"
#include "Panes/GutterDrawing.h"
#include "Syntax/DiffPalette.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <algorithm>

namespace tavlon {

namespace {

QFont hashFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9);
    font.setWeight(QFont::Normal);
    return font;
}

QFont labelFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(9.5);
    return font;
}

} // namespace

QString blameDateText(const QDateTime& date)
{
    if (!date.isValid())
        return {};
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

void BlameColumn::Run::draw(QPainter& painter, bool hovered, double x, double width, double y, double rowHeight) const
{
    const double emphasis = hovered ? 1.0 : 0.75;
    const QColor ink = DiffPalette::secondaryInk().current();

    painter.save();
    const QFont monospaced = hashFont();
    const QFontMetricsF hashMetrics(monospaced);
    const QString hash = hashText();
    const double hashWidth = hashMetrics.horizontalAdvance(hash);
    painter.setFont(monospaced);
    painter.setPen(scaledAlpha(ink, 0.8 * emphasis));
    painter.drawText(QPointF(x + 8, y + (rowHeight - hashMetrics.height()) * 0.5 + hashMetrics.ascent()), hash);

    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(scaledAlpha(ink, emphasis));
    const QString date = dateText();
    const double dateWidth = date.isEmpty() ? 0 : metrics.horizontalAdvance(date);
    const double dateHeight = metrics.height();
    double authorLimit = x + width - 8;
    const double hashEnd = x + 8 + hashWidth;
    if (!date.isEmpty() && hashEnd + 7 + dateWidth + 8 <= x + width) {
        const double dateX = x + width - dateWidth - 8;
        painter.drawText(QPointF(dateX, y + (rowHeight - dateHeight) * 0.5 + metrics.ascent()), date);
        authorLimit = dateX - 7;
    }
    const double authorStart = x + 8 + hashWidth + 7;
    // Less room than a few letters shows no author rather than an ellipsis alone.
    if (authorLimit - authorStart >= 24) {
        const QString author = metrics.elidedText(authorText(), Qt::ElideRight, authorLimit - authorStart);
        const QRectF box(authorStart, y + (rowHeight - dateHeight) * 0.5, authorLimit - authorStart, rowHeight);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, author);
    }
    painter.restore();
}

double BlameColumn::widthBeside(double paneWidth, double gutterWidth)
{
    return std::clamp(paneWidth - gutterWidth - roomForText, narrowWidth, fullWidth);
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
        if (openStart && line->sha == openSHA)
            continue;
        close(row);
        openStart = row;
        openSHA = line->sha;
    }
    close(static_cast<std::int64_t>(lines.size()));
    return result;
}

std::optional<BlameColumn::Run> BlameColumn::run(std::int64_t containingRow) const
{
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
    for (; it != runs_.end() && it->rows.lowerBound <= last; ++it)
        result.push_back(*it);
    return result;
}

void openBlameCommit(const GitCommit& commit, const std::function<void(const GitCommit&)>& handler)
{
    if (handler)
        handler(commit);
    BlameCommitPopover::closeCurrent();
}

} // namespace tavlon
