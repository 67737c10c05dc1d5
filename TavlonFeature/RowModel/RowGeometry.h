#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tavlon {

// The vertical layout of a pane's rows: every row one line high, or measured rows (soft wrap,
// padding that aligns wrapped rows with the other side) whose heights are kept with the running
// sums of stretches of them and of blocks inside each stretch, so a row's top costs three reads
// near each other, the row under a y a search of the stretches, and a change of one row's height
// an addition over the stretches after it. Copies of measured rows share their heights until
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
        // Which heights these rows hold: a number no other heights ever had, taken anew by every
        // change (copies that share their rows share it too). Equal versions, origins and line
        // heights read the same tops.
        std::uint64_t version() const { return rows_ ? rows_->version : 0; }
        double origin() const { return origin_; }

        friend bool operator==(const Measured& a, const Measured& b)
        {
            return a.lineHeight == b.lineHeight && a.origin_ == b.origin_
                && (a.rows_ == b.rows_ || a.heights() == b.heights());
        }

    private:
        // Each row's top is the top of its stretch of `stretchRows` rows, plus the top of its block
        // of `blockRows` inside the stretch, plus the heights before it in its block: three reads
        // side by side in small tables rather than a walk down a tree. A height that changes moves
        // the blocks after it in its stretch and the stretches after it (a few thousand additions in
        // a table that stays in cache).
        struct Rows {
            std::uint64_t version = nextVersion();
            std::vector<double> heights;
            // Per block: its top relative to its stretch's top.
            std::vector<double> blockTops;
            // Per stretch: its rows' heights added up.
            std::vector<double> stretchSums;
            // Per stretch and one more: the running sums of `stretchSums` (the last, the total).
            std::vector<double> stretchTops;
        };

        static constexpr std::size_t blockRows = 16;
        static constexpr std::size_t stretchBlocks = 16;
        static constexpr std::size_t stretchRows = blockRows * stretchBlocks;

        static std::uint64_t nextVersion();
        void rebuild(Rows& rows);
        // A stretch's blocks and sum, from its rows' heights.
        static void sumStretch(Rows& rows, std::size_t stretch);
        // The tops of the stretches from `first` on, from their sums.
        static void stackStretches(Rows& rows, std::size_t first);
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

    // What tells this geometry's tops apart without holding its heights: equal identities read
    // the same tops (a measured geometry's version is taken anew by every change of its heights).
    // Cheap beside `==`, which compares two measured geometries' heights when they do not share them.
    struct Identity {
        std::size_t form = 0;
        double lineHeight = 0;
        std::int64_t rowCount = 0;
        std::uint64_t version = 0;
        double origin = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    Identity identity() const;
};

// The tops of rows that a pass reads again and again (a mark or an anchor per change, drawn or
// placed after every edit): while the geometry holds the heights of the last pass, a row read at
// the same place in the pass answers from it, and only the rows that moved are read from the
// geometry again. One-line rows are read directly.
class RowTopsMemo {
public:
    // Starts a pass over `geometry`, which must outlive the pass.
    void begin(const RowGeometry& geometry);
    // The top of `row`, the `index`th row the pass reads.
    double top(std::size_t index, std::int64_t row);

private:
    struct Held {
        std::uint64_t version = 0;
        double origin = 0;
        double lineHeight = 0;
        bool operator==(const Held&) const = default;
    };
    const RowGeometry* geometry_ = nullptr;
    std::optional<Held> held_;
    std::vector<std::int64_t> rows_;
    std::vector<double> tops_;
};

} // namespace tavlon
