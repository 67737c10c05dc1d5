/*
 * Maps line numbers to rows in one of two forms. Ascending entries grow a list of runs; the first
 * entry that falls below the end of the last run makes `enter` call `flatten`, which replays the
 * runs into the array and hash table, and the table stays flat from then on. Lookup, iteration and
 * comparison give the same answers in either form.
 */
#include "RowModel/LineRowTable.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavlon {

// A negative count becomes 0, because `flatten` casts it to an unsigned array size.
LineRowTable::LineRowTable(std::int64_t lineCount)
    : lineCount_(std::max<std::int64_t>(lineCount, 0))
{
}

void LineRowTable::enter(std::int64_t line, std::int64_t row)
{
    if (!flat_) {
        if (runs_.empty() || line >= runs_.back().line + runs_.back().count) {
            Run* last = runs_.empty() ? nullptr : &runs_.back();
            if (last && line == last->line + last->count && row == last->row + last->count)
                ++last->count;
            else
                runs_.push_back({ line, row, 1 });
            ++size_;
            return;
        }
        flatten();
    }
    if (line >= 0 && line < static_cast<std::int64_t>(dense_.size())) {
        std::int32_t& slot = dense_[static_cast<std::size_t>(line)];
        if (std::in_range<std::int32_t>(row)) {
            // Counts the line only if neither store held it, so entering it again replaces its row
            // without changing the size.
            size_ += slot < 0 && !sparse_.contains(line) ? 1 : 0;
            slot = static_cast<std::int32_t>(row);
            // A line lives in one store at a time; otherwise `forEach` would visit it twice.
            sparse_.erase(line);
            return;
        }
        // The array is read first, so an old row left here would hide the one put in `sparse_`;
        // the insertion below counts the line again.
        if (slot >= 0) {
            slot = -1;
            --size_;
        }
    }
    const auto [it, inserted] = sparse_.insert_or_assign(line, row);
    size_ += inserted ? 1 : 0;
}

void LineRowTable::flatten()
{
    const std::vector<Run> runs = std::exchange(runs_, {});
    // Set before the replay, or `enter` would append to `runs_` again; the size restarts at 0
    // because `enter` recounts.
    flat_ = true;
    dense_.assign(static_cast<std::size_t>(lineCount_), -1);
    size_ = 0;
    for (const Run& run : runs)
        for (std::int64_t i = 0; i < run.count; ++i)
            enter(run.line + i, run.row + i);
}

std::optional<std::int64_t> LineRowTable::row(std::int64_t line) const
{
    if (!flat_) {
        // Lines are mostly asked for in ascending order, of a few tables in turn (a merge's two
        // sides, decision after decision): each thread remembers, for its last few tables, the run
        // its last answer came from and tries it and the next ones before searching. The run is a
        // guess checked against the line, so a table changed or gone since never answers wrong.
        struct Hint {
            const LineRowTable* table = nullptr;
            std::size_t run = 0;
        };
        thread_local std::array<Hint, 4> hints;
        thread_local std::size_t replaced = 0;
        Hint* hint = nullptr;
        for (Hint& each : hints)
            if (each.table == this)
                hint = &each;
        if (hint) {
            for (std::size_t i = hint->run; i < runs_.size() && i < hint->run + 3; ++i) {
                const Run& run = runs_[i];
                if (line < run.line)
                    break;
                if (line < run.line + run.count) {
                    hint->run = i;
                    return run.row + (line - run.line);
                }
            }
        }
        // Runs ascend without overlap, so only the one before the first that starts past `line`
        // can hold it.
        const auto after = std::ranges::upper_bound(runs_, line, {}, &Run::line);
        if (after == runs_.begin())
            return std::nullopt;
        const Run& run = *std::prev(after);
        if (line >= run.line + run.count)
            return std::nullopt;
        // A slot is claimed only after a hit, the four being reused in turn.
        if (!hint) {
            hint = &hints[replaced];
            replaced = (replaced + 1) % hints.size();
            hint->table = this;
        }
        hint->run = static_cast<std::size_t>(std::prev(after) - runs_.begin());
        return run.row + (line - run.line);
    }
    if (line >= 0 && line < static_cast<std::int64_t>(dense_.size())) {
        const std::int32_t row = dense_[static_cast<std::size_t>(line)];
        if (row >= 0)
            return row;
    }
    const auto it = sparse_.find(line);
    return it == sparse_.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

template <typename Visit> void LineRowTable::forEach(const Visit& visit) const
{
    // Runs are empty once flat and the other stores before that, so no check of the form is
    // needed.
    for (const Run& run : runs_)
        for (std::int64_t i = 0; i < run.count; ++i)
            visit(run.line + i, run.row + i);
    for (std::size_t line = 0; line < dense_.size(); ++line)
        if (dense_[line] >= 0)
            visit(static_cast<std::int64_t>(line), std::int64_t { dense_[line] });
    for (const auto& [line, row] : sparse_)
        visit(line, row);
}

bool operator==(const LineRowTable& a, const LineRowTable& b)
{
    if (a.size_ != b.size_)
        return false;
    bool same = true;
    // With equal sizes and distinct lines, checking one direction is enough.
    a.forEach([&](std::int64_t line, std::int64_t row) { same = same && b.row(line) == row; });
    return same;
}

} // namespace tavlon
