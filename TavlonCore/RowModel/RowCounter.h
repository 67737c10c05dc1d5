#pragma once

#include <cstddef>

namespace tavlon::detail {

// Stands in for a row vector where a layout's rows are only counted: a map's loop laid out
// into it gives the row counts and block ranges without storing a record per row.
template <class Row> struct RowCounter {
    std::size_t count = 0;

    void reserve(std::size_t) { }
    void push_back(const Row&) { ++count; }
    std::size_t size() const { return count; }
};

} // namespace tavlon::detail
