#pragma once

#include <cstdint>
#include <functional>

namespace tavlon {

// A half-open range of row (or line) numbers.
struct RowRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    std::int64_t count() const { return upperBound - lowerBound; }
    bool isEmpty() const { return upperBound <= lowerBound; }
    bool contains(std::int64_t value) const { return value >= lowerBound && value < upperBound; }

    friend bool operator==(const RowRange&, const RowRange&) = default;
};

namespace detail {
// Mixes `value`'s hash into `hashSeed`, the same way for every hashable row-model value.
inline void hashCombine(std::size_t& hashSeed, std::size_t value)
{
    hashSeed ^= value + 0x9e3779b97f4a7c15ULL + (hashSeed << 6) + (hashSeed >> 2);
}
} // namespace detail

} // namespace tavlon

template <> struct std::hash<tavlon::RowRange> {
    std::size_t operator()(const tavlon::RowRange& range) const noexcept
    {
        std::size_t hashSeed = std::hash<std::int64_t> {}(range.lowerBound);
        tavlon::detail::hashCombine(hashSeed, std::hash<std::int64_t> {}(range.upperBound));
        return hashSeed;
    }
};
