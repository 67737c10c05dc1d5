#pragma once

#include "Git/BlameResult.h"
#include "Git/GitCommit.h"
#include "RowModel/DisplayRow.h"
#include "RowModel/RowRange.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtGui/QFont>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QFontMetricsF;
class QPainter;

namespace tavlon {

// The blame column of a gutter: whether it is shown, whether blame is still being read, the runs
// of consecutive rows that one commit last changed, and the run under the pointer.
class BlameColumn {
public:
    // One run of rows from the same commit; it draws its own label.
    struct Run {
        RowRange rows;
        QString sha;
        std::optional<GitCommit> commit; // none when the blame's commit table lacks the hash

        bool isUncommitted() const { return sha == BlameLine::uncommittedSHA(); }
        // "—" for uncommitted lines, else the first 8 characters of the hash.
        QString hashText() const;
        // "Uncommitted", the author's name, or "Unknown" without a commit.
        QString authorText() const;
        // The author date as "dd.MM.yy" in local time; empty without a commit.
        QString dateText() const;

        // Where the parts of the label go in a column from `x` over `width`: the date at the
        // right, whole; the hash at the left; the author between them cut at the tail. Where
        // room runs short the author goes first, then the hash is shortened (to no fewer than
        // 4 characters) and then left out; the date stays.
        struct Label {
            QString hash;
            double hashX = 0;
            QString author; // already cut to authorWidth
            double authorX = 0;
            double authorWidth = 0;
            QString date;
            double dateX = 0;
        };
        Label layout(double x, double width, const QFontMetricsF& hashMetrics, const QFontMetricsF& labelMetrics) const;

        // Draws the label (see layout) on the row at `y` of height `rowHeight`.
        void draw(QPainter& painter, bool hovered, double x, double width, double y, double rowHeight) const;

        friend bool operator==(const Run&, const Run&) = default;
    };

    // The column's width with room to spare, and the least it gives way to in a narrow pane: the
    // date alone (a click still opens the commit's card, as at every width).
    static constexpr double fullWidth = 180;
    static constexpr double narrowWidth = 80;
    // The fonts of the label: the hash's, and the author's and date's.
    static QFont hashFont();
    static QFont labelFont();
    // The least width the column takes with the label in `labelFont`: narrowWidth, or more when a
    // large font would not fit the date in it.
    static double leastWidth(const QFont& labelFont = BlameColumn::labelFont());
    // The width the text beside the column keeps while the column can still give way.
    static constexpr double roomForText = 340;

    // The width the column takes now.
    double width = fullWidth;
    // The column's width in a pane `paneWidth` wide whose other gutter parts take `gutterWidth`:
    // full while the text keeps roomForText, narrower (author, then hash dropped) down to
    // leastWidth when it would not.
    static double widthBeside(double paneWidth, double gutterWidth);

    bool isShowing = false;
    bool isLoading = false;
    // The first row of the run under the pointer.
    std::optional<std::int64_t> hovered;
    std::function<void(const GitCommit&)> onOpen;

    const std::vector<Run>& runs() const { return runs_; }

    // Rebuilds the runs for a gutter's rows; answers whether they changed.
    bool rebuildRuns(const std::optional<BlameResult>& blame, std::span<const DisplayRow> rows);
    // Replaces the runs when different (forgetting the hovered run when none are left).
    bool setRuns(std::vector<Run> runs);
    // Groups per-row blame lines (none for a row without blame) into runs.
    static std::vector<Run> runs(
        std::span<const std::optional<BlameLine>> lines, const QHash<QString, GitCommit>& commits);

    std::optional<Run> run(std::int64_t containingRow) const;
    // The runs that overlap the rows from `first` through `last`, in order.
    std::vector<Run> runs(std::int64_t first, std::int64_t last) const;

private:
    std::vector<Run> runs_;
};

// The blame date text of an instant: "dd.MM.yy" in local time.
QString blameDateText(const QDateTime& date);

// The open action of a blame popover: calls the handler with the commit, then closes the blame
// popover on screen.
void openBlameCommit(const GitCommit& commit, const std::function<void(const GitCommit&)>& handler);

} // namespace tavlon
