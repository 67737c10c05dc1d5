#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tavlon {

// A table from the line numbers of one file to the rows that show them.
//
// Lines entered in ascending order (how a layout walks its rows) are kept as stretches of
// consecutive lines on consecutive rows: a long file whose panes differ in a few places takes a
// few entries, not one a line, and a row is found by a binary search over them. A line entered at
// or below one entered before turns the table flat: lines inside the file's line count then live
// in an array (one slot per line, -1 for no row); any other line number, which only inconsistent
// input produces, goes to a small hash table so that a stray huge index cannot make the array grow
// without bound.
class LineRowTable {
public:
    LineRowTable() = default;
    explicit LineRowTable(std::int64_t lineCount);

    void enter(std::int64_t line, std::int64_t row);
    // The row entered for `line`, or nothing.
    std::optional<std::int64_t> row(std::int64_t line) const;
    // How many lines have a row.
    std::int64_t size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }

    // The same lines on the same rows, however each table holds them.
    friend bool operator==(const LineRowTable& a, const LineRowTable& b);

private:
    // Lines [line, line + count) on rows [row, row + count).
    struct Run {
        std::int64_t line = 0;
        std::int64_t row = 0;
        std::int64_t count = 0;
    };

    // Moves the stretches into the flat form.
    void flatten();
    template <typename Visit> void forEach(const Visit& visit) const;

    std::int64_t lineCount_ = 0;
    bool flat_ = false;
    // Ascending, while the table is not flat.
    std::vector<Run> runs_;
    // Rows fit 32 bits (the decoding limit keeps a comparison under 2^31 rows); a row that did
    // not would go to `sparse_`, which also holds lines past the count given.
    std::vector<std::int32_t> dense_;
    std::unordered_map<std::int64_t, std::int64_t> sparse_;
    std::int64_t size_ = 0;
};

} // namespace tavlon
