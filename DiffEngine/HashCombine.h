#pragma once

#include <cstddef>

namespace tavlon::detail {

// Mixes `value` into `hash`, the same way for every hashable value type of ours.
inline void hashCombine(std::size_t& hash, std::size_t value)
{
    hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}

} // namespace tavlon::detail
