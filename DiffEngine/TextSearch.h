#pragma once

// Finding every occurrence of a pattern in one text, as a literal string or as a regular
// expression of ICU syntax, optionally as a whole word. Positions are UTF-16 code units.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tavlon {

struct SearchOptions {
    // Upper and lower case differ.
    bool caseSensitive = false;
    // A match must not touch a word character on either side.
    bool wholeWord = false;
    // The pattern is a regular expression, else a literal string.
    bool regularExpression = false;

    bool operator==(const SearchOptions&) const = default;
};

// One match: where it starts and how many UTF-16 code units it covers.
struct SearchRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    bool operator==(const SearchRange&) const = default;
};

namespace TextSearch {

// The most matches the in-comparison search asks for.
inline constexpr std::int64_t matchLimit = 20000;

struct Result {
    // In increasing order of location.
    std::vector<SearchRange> ranges;
    // The limit was reached and at least one more match exists.
    bool isTruncated = false;

    static const Result empty;

    bool operator==(const Result&) const = default;
};

inline const Result Result::empty {};

// Every match of `pattern` in `text`, at most `limit` of them. `isCancelled` is polled once every
// 256 steps; once it answers true the matches found so far are returned. Never fails: a regular
// expression that does not compile gives no matches.
Result find(std::u16string_view pattern, std::u16string_view text, const SearchOptions& options, std::int64_t limit,
    const std::function<bool()>& isCancelled);

// Whether no match of the pattern can take in a line feed: a literal pattern without one. Such a
// pattern finds in a text what it finds in the runs of its lines that make it up, each run taken
// with the line feed that ends it.
bool staysWithinLines(std::u16string_view pattern, const SearchOptions& options);

// Whether `find` can use the pattern: always for a literal or an empty pattern, otherwise whether
// the expression (with its whole-word wrapping) compiles.
bool isValidPattern(std::u16string_view pattern, const SearchOptions& options);

} // namespace TextSearch

} // namespace tavlon

template <> struct std::hash<tavlon::SearchOptions> {
    std::size_t operator()(const tavlon::SearchOptions& options) const noexcept
    {
        return static_cast<std::size_t>(options.caseSensitive) | static_cast<std::size_t>(options.wholeWord) << 1
            | static_cast<std::size_t>(options.regularExpression) << 2;
    }
};
