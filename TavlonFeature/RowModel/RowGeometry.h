#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace tavlon {

// The vertical layout of a pane's rows: every row one line high, or measured rows (soft wrap)
// whose tops are kept as prefix sums, so finding the row under a y is a bisection.
struct RowGeometry {
    struct Fixed {
        double lineHeight = 0;
        std::int64_t rowCount = 0;
        bool operator==(const Fixed&) const = default;
    };
    // offsets[i] is the top of row i; one entry more than rows, the last being the total height.
    struct Measured {
        std::vector<double> offsets;
        double lineHeight = 0;
        bool operator==(const Measured&) const = default;
    };

    std::variant<Fixed, Measured> layout;

    static RowGeometry fixed(double lineHeight, std::int64_t rowCount) { return { Fixed { lineHeight, rowCount } }; }
    static RowGeometry measured(std::vector<double> offsets, double lineHeight)
    {
        return { Measured { std::move(offsets), lineHeight } };
    }

    // Rows past either end are clamped: a row past the last gives the total height.
    double top(std::int64_t row) const;
    double bottom(std::int64_t row) const;
    // The row that covers y, clamped to the first and last row.
    std::int64_t rowAtY(double y) const;

    // Tops of rows that span max(count, 1) lines each, plus the total height.
    static std::vector<double> offsets(std::span<const std::int64_t> fragmentCounts, double lineHeight);

    bool operator==(const RowGeometry&) const = default;
};

} // namespace tavlon
