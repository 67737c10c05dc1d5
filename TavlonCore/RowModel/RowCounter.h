#pragma once

#include <cstddef>
#include <vector>

#include "LargeMemory.h"

namespace tavlon::detail {

// Stands in for a row vector where a layout's rows are only counted: a map's loop laid out
// into it gives the row counts and block ranges without storing a record per row.
template <class Row> struct RowCounter {
    std::size_t count = 0;

    void push_back(const Row&) { ++count; }
    std::size_t size() const { return count; }
};

// Makes room for exactly `count` rows before a map's loop writes them all. A long pair's rows are
// megabytes, written while the user waits for the layout: asked on huge pages where the system has
// them and mapped in at once, they cost no page fault per 4 KiB as they are written.
template <class Row> void reserveRows(std::vector<Row>& rows, std::size_t count)
{
    reserveWritten(rows, count);
}

template <class Row> void reserveRows(RowCounter<Row>&, std::size_t) { }

} // namespace tavlon::detail
