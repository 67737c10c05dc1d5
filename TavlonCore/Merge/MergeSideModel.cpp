#include "Merge/MergeSideModel.h"

namespace tavlon {

std::int64_t MergeSideModel::lookUp(const LineRowTable& table, std::int64_t lastLine, std::int64_t line)
{
    if (const auto row = table.row(line))
        return *row;
    // Lines past the last mapped one take its row; a gap inside the table (which the block model
    // never has) walks down to the nearest mapped line.
    for (std::int64_t below = std::min(line, lastLine); below >= 0; --below) {
        if (const auto row = table.row(below))
            return *row;
    }
    return 0;
}

MergeSideModel MergeSideModel::fluid(std::vector<DisplayRow> localRows, std::int64_t localLineCount,
    std::vector<DisplayRow> remoteRows, std::int64_t remoteLineCount)
{
    MergeSideModel model;
    model.leftRows = std::move(localRows);
    model.rightRows = std::move(remoteRows);
    model.localLineToRow = LineRowTable(localLineCount);
    for (std::int64_t line = 0; line < localLineCount; ++line)
        model.localLineToRow.enter(line, line);
    model.remoteLineToRow = LineRowTable(remoteLineCount);
    for (std::int64_t line = 0; line < remoteLineCount; ++line)
        model.remoteLineToRow.enter(line, line);
    model.lastLocalLine = localLineCount - 1;
    model.lastRemoteLine = remoteLineCount - 1;
    return model;
}

} // namespace tavlon
