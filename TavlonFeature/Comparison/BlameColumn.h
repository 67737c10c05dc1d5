#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "Git/BlameResult.h"
#include "Git/GitCommit.h"
#include "RowModel/DisplayRow.h"

namespace tavlon {

// The blame column of a gutter, without its drawing: whether it is shown, whether blame is being
// read, the runs of consecutive rows that come from one commit, and the run under the mouse.
class BlameColumn {
public:
    // Consecutive display rows from one commit, labelled once.
    struct Run {
        std::int64_t rowBegin = 0; // first row
        std::int64_t rowEnd = 0; // one past the last row
        QString sha; // as blame gave it
        std::optional<GitCommit> commit; // from the blame's commit table; absent when it has none

        bool contains(std::int64_t row) const { return rowBegin <= row && row < rowEnd; }
        bool isUncommitted() const { return sha == BlameLine::uncommittedSHA(); }

        // The label's texts: "—" or the first 8 characters of the hash; "Uncommitted", the
        // author's name, or "Unknown" without a commit; the author date as "dd.MM.yy" in local
        // time, or empty without a commit.
        QString hashText() const;
        QString authorText() const;
        QString dateText() const;

        bool operator==(const Run&) const = default;
    };

    // A date as the column shows it: "dd.MM.yy" in the local time zone.
    static QString dateText(const QDateTime& date);

    // Groups one optional blame line per row into runs: equal hashes on neighbouring rows share a
    // run, and a row without a line (a filler, or a line beyond the blame) ends the open run, so
    // runs never cover such rows.
    static std::vector<Run> runs(
        std::span<const std::optional<BlameLine>> lines, const QHash<QString, GitCommit>& commits);

    bool isShowing = false;
    bool isLoading = false;
    std::optional<std::int64_t> hovered; // first row of the run under the mouse
    std::function<void(const GitCommit&)> onOpen;

    const std::vector<Run>& runs() const { return runs_; }

    // Rebuilds the runs for a gutter's rows (source rows show the blame line of their 0-based
    // line); true when the runs changed.
    bool rebuildRuns(const BlameResult* blame, std::span<const DisplayRow> rows);
    // Replaces the runs when different (clearing `hovered` when they become empty); true when it
    // did.
    bool setRuns(std::vector<Run> runs);
    // The run whose rows contain `row` (binary search).
    std::optional<Run> run(std::int64_t containingRow) const;
    // The runs that overlap rows first…last (both included), in order.
    std::vector<Run> runs(std::int64_t first, std::int64_t last) const;

private:
    std::vector<Run> runs_;
};

} // namespace tavlon
