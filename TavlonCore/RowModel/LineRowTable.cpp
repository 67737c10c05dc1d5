#include "RowModel/LineRowTable.h"

#include <algorithm>

namespace tavlon {

LineRowTable::LineRowTable(std::int64_t lineCount)
    : dense_(static_cast<std::size_t>(std::max<std::int64_t>(lineCount, 0)), -1)
{
}

void LineRowTable::enter(std::int64_t line, std::int64_t row)
{
    if (line >= 0 && line < static_cast<std::int64_t>(dense_.size())) {
        std::int64_t& slot = dense_[static_cast<std::size_t>(line)];
        size_ += slot < 0 ? 1 : 0;
        slot = row;
        return;
    }
    const auto [it, inserted] = sparse_.insert_or_assign(line, row);
    size_ += inserted ? 1 : 0;
}

std::optional<std::int64_t> LineRowTable::row(std::int64_t line) const
{
    if (line >= 0 && line < static_cast<std::int64_t>(dense_.size())) {
        const std::int64_t row = dense_[static_cast<std::size_t>(line)];
        return row < 0 ? std::nullopt : std::optional<std::int64_t>(row);
    }
    const auto it = sparse_.find(line);
    return it == sparse_.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

} // namespace tavlon
