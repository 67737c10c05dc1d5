#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace tavlon {

// The vertical layout of a pane's rows: every row one line high, or measured rows (soft wrap,
// padding that aligns wrapped rows with the other side) whose heights are kept with a Fenwick tree
// over blocks of them, so a row's top, the row under a y and a change of one row's height each
// cost O(log n) plus a block's rows read in a row. Copies of measured rows share their heights until
// one of them changes (a pane, its text view, its ruler and its highlighter each hold the pane's
// geometry: 10 bytes a row, once).
struct RowGeometry {
    struct Fixed {
        double lineHeight = 0;
        std::int64_t rowCount = 0;
        bool operator==(const Fixed&) const = default;
    };
    // Rows from `first` on, `removed` of them, giving way to rows of `heights`.
    struct RowRun {
        std::int64_t first = 0;
        std::int64_t removed = 0;
        std::vector<double> heights;
    };
    class Measured {
    public:
        Measured() = default;
        // `offsets[i]` is the top of row i; one entry more than rows, the last being the total height.
        Measured(std::span<const double> offsets, double lineHeight);
        // Rows of max(count, 1) lines each: the same as from `RowGeometry::offsets` of the counts,
        // without that table; `total` gets the last offset.
        static Measured fromCounts(std::span<const std::int64_t> fragmentCounts, double lineHeight, double& total);
        // Rows of the given heights, taken over: no table of offsets is made beside them.
        static Measured fromHeights(std::vector<double> heights, double lineHeight);
        // Whether these rows are exactly the ones `fromCounts` makes of the counts (cheaper than making
        // them again: nothing is allocated).
        bool holdsCounts(std::span<const std::int64_t> fragmentCounts, double lineHeight) const;

        double lineHeight = 0;

        std::int64_t rowCount() const { return rows_ ? std::int64_t(rows_->heights.size()) : 0; }
        // The top of a row; rows past either end are clamped (past the last: the total height).
        double top(std::int64_t row) const;
        // A row's height; the line height outside the rows.
        double height(std::int64_t row) const;
        double total() const { return top(rowCount()); }
        // The last row whose top is at or above y; 0 without rows.
        std::int64_t rowAtY(double y) const;
        // Gives a row a new height; the rows below move.
        void setHeight(std::int64_t row, double height);
        // Rows from `first` on, `removed` of them, give way to rows of the `added` heights.
        void replaceRows(std::int64_t first, std::int64_t removed, std::span<const double> added);
        // Several such replacements, each in the rows the ones before it left, in row order, as one:
        // the heights are written once.
        void replaceRowRuns(std::span<const RowRun> runs);
        // Every row's top and the total height (one pass).
        std::vector<double> offsets() const;

        friend bool operator==(const Measured& a, const Measured& b)
        {
            return a.lineHeight == b.lineHeight && a.origin_ == b.origin_
                && (a.rows_ == b.rows_ || a.heights() == b.heights());
        }

    private:
        struct Rows {
            std::vector<double> heights;
            // Fenwick tree over the sums of `blockRows` heights each, 1-based: a quarter of the
            // rows' size, so a row's top reads fewer entries, and fewer cold ones, of a smaller
            // table (plus at most three heights beside its own).
            std::vector<double> tree;
        };

        static constexpr std::size_t blockRows = 4;

        void rebuild(Rows& rows);
        // Sum of the first `count` heights.
        double prefix(std::int64_t count) const;
        const std::vector<double>& heights() const;
        // The rows to change: copied first when another geometry shares them.
        Rows& ownRows();

        double origin_ = 0;
        std::shared_ptr<Rows> rows_;
    };

    std::variant<Fixed, Measured> layout;

    static RowGeometry fixed(double lineHeight, std::int64_t rowCount) { return { Fixed { lineHeight, rowCount } }; }
    static RowGeometry measured(std::span<const double> offsets, double lineHeight)
    {
        return { Measured(offsets, lineHeight) };
    }
    static RowGeometry measuredHeights(std::vector<double> heights, double lineHeight)
    {
        return { Measured::fromHeights(std::move(heights), lineHeight) };
    }
    static RowGeometry measured(std::initializer_list<double> offsets, double lineHeight)
    {
        return measured(std::span<const double>(offsets.begin(), offsets.size()), lineHeight);
    }

    // Rows past either end are clamped: a row past the last gives the total height.
    double top(std::int64_t row) const;
    double bottom(std::int64_t row) const;
    // The row that covers y, clamped to the first and last row.
    std::int64_t rowAtY(double y) const;
    std::int64_t rowCount() const;

    // Tops of rows that span max(count, 1) lines each, plus the total height.
    static std::vector<double> offsets(std::span<const std::int64_t> fragmentCounts, double lineHeight);
    // `measured(offsets(fragmentCounts, lineHeight), lineHeight)` and the total height, without
    // the table of offsets (a long wrapped document's rows are summed once).
    static RowGeometry measuredCounts(
        std::span<const std::int64_t> fragmentCounts, double lineHeight, double& total)
    {
        return { Measured::fromCounts(fragmentCounts, lineHeight, total) };
    }

    // The rows of max(count, 1) lines each, and the total height: one line each is the fixed
    // layout (no table of heights to make, a pane whose rows all fit its width), any taller row
    // makes them measured.
    static RowGeometry ofCounts(std::span<const std::int64_t> fragmentCounts, double lineHeight, double& total);
    // Whether this is what `ofCounts` makes of the counts, without making it.
    bool holdsCounts(std::span<const std::int64_t> fragmentCounts, double lineHeight) const;

    bool operator==(const RowGeometry&) const = default;
};

} // namespace tavlon
