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
// excluded) and which line break follows it. Eight bytes, as a text keeps one per line: each
// offset takes 31 bits of a word, and the top bits of the two words hold the line break.
struct LineRecord {
    // The largest offset a record can hold.
    static constexpr std::int64_t maxOffset = std::numeric_limits<std::int32_t>::max();

    constexpr LineRecord() = default;

    // The record of content [start, end) followed by `ending`; both offsets must be at most
    // `maxOffset` (texts are refused before any record is made past it).
    static constexpr LineRecord spanning(std::int64_t start, std::int64_t end, LineEnding ending)
    {
        assert(start >= 0 && start <= end && end <= maxOffset);
        const auto code = static_cast<std::uint32_t>(ending);
        return LineRecord(
            static_cast<std::uint32_t>(start) | (code & 1) << 31, static_cast<std::uint32_t>(end) | (code >> 1) << 31);
    }

    constexpr LineBytes content() const
    {
        return { static_cast<std::int32_t>(start_ & offsetMask), static_cast<std::int32_t>(end_ & offsetMask) };
    }
    constexpr LineEnding ending() const { return static_cast<LineEnding>(start_ >> 31 | (end_ >> 31) << 1); }

    bool operator==(const LineRecord&) const = default;

private:
    static constexpr std::uint32_t offsetMask = 0x7FFF'FFFF;

    constexpr LineRecord(std::uint32_t start, std::uint32_t end)
        : start_(start)
        , end_(end)
    {
    }

    // Content [0, 0) followed by no line break (`none` is 3: both top bits).
    std::uint32_t start_ = 0x8000'0000;
    std::uint32_t end_ = 0x8000'0000;
};
static_assert(sizeof(LineRecord) == 8);
static_assert(static_cast<std::uint32_t>(LineEnding::none) == 3);

} // namespace tavlon

template <> struct std::hash<tavlon::LineRecord> {
    std::size_t operator()(const tavlon::LineRecord& record) const noexcept
    {
        std::size_t hash = std::hash<std::int64_t> {}(record.content().lowerBound);
        tavlon::detail::hashCombine(hash, std::hash<std::int64_t> {}(record.content().upperBound));
        tavlon::detail::hashCombine(hash, static_cast<std::size_t>(record.ending()));
        return hash;
    }
};
