#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tavlon {

// A table from the line numbers of one file to the rows that show them. Lines inside the file's
// line count live in a flat array (one slot per line, -1 for no row); any other line number, which
// only inconsistent input produces, goes to a small hash table so that a stray huge index cannot
// make the array grow without bound.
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

    friend bool operator==(const LineRowTable&, const LineRowTable&) = default;

private:
    // Rows fit 32 bits (the decoding limit keeps a comparison under 2^31 rows); a row that did
    // not would go to `sparse_`, which also holds lines past the count given.
    std::vector<std::int32_t> dense_;
    std::unordered_map<std::int64_t, std::int64_t> sparse_;
    std::int64_t size_ = 0;
};

} // namespace tavlon
