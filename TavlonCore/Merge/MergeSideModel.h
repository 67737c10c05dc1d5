#pragma once

#include "RowModel/DisplayRow.h"
#include "RowModel/LineRowTable.h"

#include <cstdint>
#include <vector>

namespace tavlon {

// The rows of the local (left) and remote (right) panes of a merge and where each side line sits.
// In the block arrangement the two panes share one grid of rows; in the fluid one each pane has
// its own rows and line n is row n.
struct MergeSideModel {
    std::vector<DisplayRow> leftRows;
    std::vector<DisplayRow> rightRows;
    LineRowTable localLineToRow;
    LineRowTable remoteLineToRow;
    // The greatest mapped line number of each table (-1 when empty), for the lookup fallback.
    std::int64_t lastLocalLine = -1;
    std::int64_t lastRemoteLine = -1;

    // The row of a line; a line without one answers the row of the greatest mapped line below it,
    // else 0.
    std::int64_t rowForLocalLine(std::int64_t line) const { return lookUp(localLineToRow, lastLocalLine, line); }
    std::int64_t rowForRemoteLine(std::int64_t line) const { return lookUp(remoteLineToRow, lastRemoteLine, line); }

    // The fluid arrangement: each side's own rows, identity line tables.
    static MergeSideModel fluid(std::vector<DisplayRow> localRows, std::int64_t localLineCount,
        std::vector<DisplayRow> remoteRows, std::int64_t remoteLineCount);

    friend bool operator==(const MergeSideModel&, const MergeSideModel&) = default;

private:
    static std::int64_t lookUp(const LineRowTable& table, std::int64_t lastLine, std::int64_t line);
};

} // namespace tavlon
