#include "RowModel/LineRowTable.h"

#include <algorithm>
#include <utility>

namespace tavlon {

LineRowTable::LineRowTable(std::int64_t lineCount)
    : dense_(static_cast<std::size_t>(std::max<std::int64_t>(lineCount, 0)), -1)
{
}

void LineRowTable::enter(std::int64_t line, std::int64_t row)
{
    if (line >= 0 && line < static_cast<std::int64_t>(dense_.size())) {
        std::int32_t& slot = dense_[static_cast<std::size_t>(line)];
        if (std::in_range<std::int32_t>(row)) {
            size_ += slot < 0 && !sparse_.contains(line) ? 1 : 0;
            slot = static_cast<std::int32_t>(row);
            sparse_.erase(line);
            return;
        }
        if (slot >= 0) {
            slot = -1;
            --size_;
        }
    }
    const auto [it, inserted] = sparse_.insert_or_assign(line, row);
    size_ += inserted ? 1 : 0;
}

std::optional<std::int64_t> LineRowTable::row(std::int64_t line) const
{
    if (line >= 0 && line < static_cast<std::int64_t>(dense_.size())) {
        const std::int32_t row = dense_[static_cast<std::size_t>(line)];
        if (row >= 0)
            return row;
    }
    const auto it = sparse_.find(line);
    return it == sparse_.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

} // namespace tavlon
