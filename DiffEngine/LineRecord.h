#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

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

// One line of a decoded text: where its content lies in the text's UTF-8 bytes (line break
// excluded) and which line break follows it.
struct LineRecord {
    ByteRange content;
    LineEnding ending = LineEnding::none;

    bool operator==(const LineRecord&) const = default;
};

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
