#pragma once

#include <string_view>
#include <vector>

#include "DiffOptions.h"
#include "RowModel/InlineSpanSource.h"

namespace tavlon::detail {

// What the inline diff of one before line against one after line shows, in UTF-16 offsets of
// each line: the changed words of both lines, and the carets where the other side inserted or
// deleted text.
struct InlineSpanPair {
    std::vector<InlineSpan> before;
    std::vector<InlineSpan> after;
};

struct InlineCaretPair {
    // `added` carets where the after line inserted text.
    std::vector<InlineCaret> before;
    // `removed` carets where the after line deleted text.
    std::vector<InlineCaret> after;
};

// A pair with a line too long to compare word by word is compared by chunks (see
// `InlineDiffEngine::chunkedSegments`): its changed records still show.
bool isLongPair(std::string_view before, std::string_view after);

InlineSpanPair inlineSpans(std::string_view before, std::string_view after, DiffOptions::Whitespace whitespace);
InlineCaretPair inlineCarets(std::string_view before, std::string_view after, DiffOptions::Whitespace whitespace);

// Both from one comparison: what callers that keep both ask of a long pair, whose comparison
// costs milliseconds.
struct InlineSpansAndCarets {
    InlineSpanPair spans;
    InlineCaretPair carets;
};
InlineSpansAndCarets inlineSpansAndCarets(
    std::string_view before, std::string_view after, DiffOptions::Whitespace whitespace);

} // namespace tavlon::detail
