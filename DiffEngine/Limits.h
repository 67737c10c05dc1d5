#pragma once

#include <cstdint>

namespace tavlon {

// The largest file, in bytes, that a comparison reads per side (512 MiB).
inline constexpr std::int64_t maxComparisonInputBytes = 536870912;

// Whether `byteCount` bytes may be compared.
bool fitsComparisonLimit(std::int64_t byteCount);

} // namespace tavlon
