#pragma once

// Helpers for the merge tests: texts written as lists of lines, a one-line summary of a merge
// document's segments, and a check of the invariants every merge must keep.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LineDiffTestSupport.h"
#include "MergeDocument.h"

namespace tavlon::testing {

// A text whose lines each end in a line feed.
inline TextFile lfText(const std::vector<std::string>& lines)
{
    return textOf(joinLines(lines));
}

inline std::string describe(LineRange range)
{
    return std::to_string(range.lowerBound) + "-" + std::to_string(range.upperBound);
}

// "= a-b" for unchanged base lines; "L", "R" (side local or remote, "*" when both sides changed
// alike) or "C" (conflict) followed by the base/local/remote ranges for a decision; joined by " | ".
inline std::string describe(const MergeDocument& document)
{
    std::string text;
    for (const MergeSegment& segment : document.segments) {
        if (!text.empty())
            text += " | ";
        if (const auto* unchanged = segment.asUnchanged()) {
            text += "= " + describe(unchanged->baseRange);
        } else if (const auto* region = segment.asAutoMerged()) {
            text += region->side == MergeSide::local ? "L" : "R";
            text += region->bothSidesChangedIdentically ? "* " : " ";
            text += describe(region->baseRange) + "/" + describe(region->localRange) + "/"
                + describe(region->remoteRange);
        } else if (const auto* conflict = segment.asConflict()) {
            text += "C " + describe(conflict->baseRange) + "/" + describe(conflict->localRange) + "/"
                + describe(conflict->remoteRange);
        }
    }
    return text;
}

// The invariants of a freshly merged document: base ranges tile the base, unchanged segments are
// never empty nor next to each other, decision ranges rise within their texts, ids count up from
// 0, unchanged lines correspond line for line, and the starting resolutions are the automatic ones.
// Under the exact whitespace rule corresponding unchanged lines are also the same bytes.
inline void expectMergeInvariants(const MergeDocument& document, bool exactRule = true)
{
    const auto lineBytes = [](const TextFile& t, std::int64_t i) {
        if (i < 0 || i >= static_cast<std::int64_t>(t.lines.size()))
            return std::string("<out of range>");
        const LineRecord& r = t.lines[static_cast<std::size_t>(i)];
        return std::string(t.contentBytes(r)) + "/" + std::to_string(static_cast<int>(r.ending()));
    };
    const auto lineCount = [](const TextFile& t) { return static_cast<std::int64_t>(t.lines.size()); };
    std::int64_t cursor = 0, localCursor = 0, remoteCursor = 0, nextId = 0;
    bool previousUnchanged = false;
    for (const MergeSegment& segment : document.segments) {
        if (const auto* unchanged = segment.asUnchanged()) {
            EXPECT_FALSE(previousUnchanged) << "two unchanged segments in a row";
            EXPECT_EQ(unchanged->baseRange.lowerBound, cursor);
            EXPECT_LT(unchanged->baseRange.lowerBound, unchanged->baseRange.upperBound);
            const std::int64_t n = unchanged->baseRange.count();
            for (std::int64_t k = 0; exactRule && k < n; ++k) {
                EXPECT_EQ(lineBytes(document.base, cursor + k), lineBytes(document.local, localCursor + k));
                EXPECT_EQ(lineBytes(document.base, cursor + k), lineBytes(document.remote, remoteCursor + k));
            }
            cursor += n;
            localCursor += n;
            remoteCursor += n;
            previousUnchanged = true;
            continue;
        }
        LineRange base, local, remote;
        if (const auto* region = segment.asAutoMerged()) {
            base = region->baseRange, local = region->localRange, remote = region->remoteRange;
            EXPECT_EQ(region->id, nextId);
            EXPECT_EQ(region->resolution, region->autoResolution);
            EXPECT_EQ(region->autoResolution,
                region->side == MergeSide::local ? Resolution::takeLocal() : Resolution::takeRemote());
        } else {
            const auto* conflict = segment.asConflict();
            base = conflict->baseRange, local = conflict->localRange, remote = conflict->remoteRange;
            EXPECT_EQ(conflict->id, nextId);
            EXPECT_EQ(conflict->resolution, Resolution::unresolved());
        }
        ++nextId;
        EXPECT_EQ(base.lowerBound, cursor);
        EXPECT_EQ(local.lowerBound, localCursor);
        EXPECT_EQ(remote.lowerBound, remoteCursor);
        EXPECT_LE(base.lowerBound, base.upperBound);
        EXPECT_LE(local.lowerBound, local.upperBound);
        EXPECT_LE(remote.lowerBound, remote.upperBound);
        cursor = base.upperBound;
        localCursor = local.upperBound;
        remoteCursor = remote.upperBound;
        previousUnchanged = false;
    }
    EXPECT_EQ(cursor, lineCount(document.base));
    EXPECT_EQ(localCursor, lineCount(document.local));
    EXPECT_EQ(remoteCursor, lineCount(document.remote));
    EXPECT_NE(document.defaultEnding, LineEnding::none);
}

} // namespace tavlon::testing
