/*
 * Holds a pair of 64-bit bounds whose upper end is excluded, with a hash built from the same two
 * bounds that equality compares, so equal ranges hash alike.
 */
#pragma once

#include <cstdint>
#include <functional>

#include "HashCombine.h"

namespace tavlon {

// A half-open range of row (or line) numbers.
struct RowRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    // Not clamped: bounds 5 and 3 give -2, while `isEmpty` reports true.
    std::int64_t count() const { return upperBound - lowerBound; }
    bool isEmpty() const { return upperBound <= lowerBound; }
    bool contains(std::int64_t value) const { return value >= lowerBound && value < upperBound; }

    // Compares bounds, so empty ranges at different positions differ.
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

} // namespace tavlon

template <> struct std::hash<tavlon::RowRange> {
    std::size_t operator()(const tavlon::RowRange& range) const noexcept
    {
        std::size_t hash = std::hash<std::int64_t> {}(range.lowerBound);
        tavlon::detail::hashCombine(hash, std::hash<std::int64_t> {}(range.upperBound));
        return hash;
    }
};
