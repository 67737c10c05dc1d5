#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "HashCombine.h"
#include "LineEnding.h"

namespace tavlon {

// A half-open range [lowerBound, upperBound) of byte offsets.
struct ByteRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    std::int64_t count() const { return upperBound - lowerBound; }
    bool operator==(const ByteRange&) const = default;
};

// Where a line's content lies in its text's UTF-8 bytes: [lowerBound, upperBound), in 32 bits, as
// every text a record is made for stays under 2^31 bytes (see `TextFile::maxInputBytes`).
struct LineBytes {
    std::int32_t lowerBound = 0;
    std::int32_t upperBound = 0;

    std::int64_t count() const { return std::int64_t { upperBound } - lowerBound; }
    operator ByteRange() const { return { lowerBound, upperBound }; }
    bool operator==(const LineBytes&) const = default;
};

// One line of a decoded text: where its content lies in the text's UTF-8 bytes (line break
// excluded) and which line break follows it. Twelve bytes, as a text keeps one per line.
struct LineRecord {
    // The largest offset a record can hold.
    static constexpr std::int64_t maxOffset = std::numeric_limits<std::int32_t>::max();

    LineBytes content;
    LineEnding ending = LineEnding::none;

    // The record of content [start, end) followed by `ending`; both offsets must be at most
    // `maxOffset` (texts are refused before any record is made past it).
    static LineRecord spanning(std::int64_t start, std::int64_t end, LineEnding ending)
    {
        assert(start >= 0 && start <= end && end <= maxOffset);
        return { { static_cast<std::int32_t>(start), static_cast<std::int32_t>(end) }, ending };
    }

    bool operator==(const LineRecord&) const = default;
};
static_assert(sizeof(LineRecord) == 12);

} // namespace tavlon

template <> struct std::hash<tavlon::LineRecord> {
    std::size_t operator()(const tavlon::LineRecord& record) const noexcept
    {
        std::size_t hash = std::hash<std::int64_t> {}(record.content.lowerBound);
        tavlon::detail::hashCombine(hash, std::hash<std::int64_t> {}(record.content.upperBound));
        tavlon::detail::hashCombine(hash, static_cast<std::size_t>(record.ending));
        return hash;
    }
};
