/*
 * Turns per-row blame data into runs of neighbouring rows that share a hash, and answers which run
 * covers a row or which runs overlap a range. rebuildRuns() maps display rows to blame lines, the
 * static runs() groups them and setRuns() stores the result and reports whether it changed. The
 * lookups use binary search on the stored vector, so it must stay ordered by row without overlaps,
 * as the grouping produces it.
 */
#include "Comparison/BlameColumn.h"

#include <algorithm>

namespace tavlon {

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
    return commit ? BlameColumn::dateText(commit->authorDate) : QString();
}

QString BlameColumn::dateText(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("dd.MM.yy"));
}

std::vector<BlameColumn::Run> BlameColumn::runs(
    std::span<const std::optional<BlameLine>> lines, const QHash<QString, GitCommit>& commits)
{
    std::vector<Run> result;
    std::optional<std::int64_t> openStart;
    QString openSHA;
    // Ends the open run before row `end`, copying its commit out of the table; does nothing when
    // no run is open. Hashes A, A, none, B give [0, 2) for A and [3, 4) for B.
    const auto close = [&](std::int64_t end) {
        if (!openStart)
            return;
        if (*openStart < end) {
            const auto found = commits.constFind(openSHA);
            std::optional<GitCommit> commit;
            if (found != commits.constEnd())
                commit = *found;
            result.push_back(Run { *openStart, end, openSHA, std::move(commit) });
        }
        openStart.reset();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto row = static_cast<std::int64_t>(i);
        const std::optional<BlameLine>& entry = lines[i];
        if (!entry) {
            close(row);
            continue;
        }
        if (openStart && entry->sha == openSHA)
            continue;
        close(row);
        openStart = row;
        openSHA = entry->sha;
    }
    close(static_cast<std::int64_t>(lines.size()));
    return result;
}

bool BlameColumn::rebuildRuns(const BlameResult* blame, std::span<const DisplayRow> rows)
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
        const std::optional<std::int64_t> line = row.line();
        // A row without a source line still adds an empty entry, because an entry's index is its
        // row number.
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

std::optional<BlameColumn::Run> BlameColumn::run(std::int64_t containingRow) const
{
    // The first run that ends after the row; it holds the row when it also starts at or before it.
    const auto found = std::upper_bound(
        runs_.begin(), runs_.end(), containingRow, [](std::int64_t row, const Run& run) { return row < run.rowEnd; });
    if (found == runs_.end() || !found->contains(containingRow))
        return std::nullopt;
    return *found;
}

std::vector<BlameColumn::Run> BlameColumn::runs(std::int64_t first, std::int64_t last) const
{
    std::vector<Run> result;
    // Starts at the first run that ends after `first`, so a run that began earlier but reaches
    // into the range is included: for rows 5 to 8, [2, 6) counts and [2, 5) does not.
    auto run = std::upper_bound(
        runs_.begin(), runs_.end(), first, [](std::int64_t row, const Run& run) { return row < run.rowEnd; });
    for (; run != runs_.end() && run->rowBegin <= last; ++run)
        result.push_back(*run);
    return result;
}

} // namespace tavlon
