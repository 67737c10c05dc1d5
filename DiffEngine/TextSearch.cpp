#include "TextSearch.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

namespace tavlon {

namespace {

using Result = TextSearch::Result;

// Cancellation is polled once every this many steps (occurrences or matches looked at).
constexpr std::int64_t pollInterval = 256;

bool isWordUnit(char16_t unit)
{
    if (unit == u'_')
        return true;
    if (U16_IS_SURROGATE(unit))
        return false;
    return (U_GET_GC_MASK(unit) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Simple case folding, code point by code point, keeping every position where it was: a code point
// whose folding would take a different number of code units stays as it is. `result` is reused.
void fold(std::u16string_view text, std::u16string& result)
{
    result.assign(text);
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        const char16_t unit = text[static_cast<std::size_t>(i)];
        if (unit < 0x80) {
            if (unit >= u'A' && unit <= u'Z')
                result[static_cast<std::size_t>(i)] = static_cast<char16_t>(unit + (u'a' - u'A'));
            ++i;
            continue;
        }
        const std::int64_t start = i;
        UChar32 c;
        // An unpaired surrogate comes back as itself, one unit long.
        U16_NEXT(text.data(), i, length, c);
        const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        if (f == c || U16_LENGTH(f) != i - start)
            continue;
        if (U16_LENGTH(f) == 1) {
            result[static_cast<std::size_t>(start)] = static_cast<char16_t>(f);
        } else {
            result[static_cast<std::size_t>(start)] = U16_LEAD(f);
            result[static_cast<std::size_t>(start) + 1] = U16_TRAIL(f);
        }
    }
}

std::u16string folded(std::u16string_view text)
{
    std::u16string result;
    fold(text, result);
    return result;
}

// A case-blind search folds the text a window at a time, never the whole text at once (a copy as
// large as the text for every source of every run: 22 MB for a 400,000-line pane, at each key
// typed into the find bar). Folding keeps every position, so a window's matches are the text's.
constexpr std::int64_t foldWindow = std::int64_t { 1 } << 16;

bool splitsPair(std::u16string_view text, std::int64_t at)
{
    return at > 0 && at < static_cast<std::int64_t>(text.size()) && U16_IS_LEAD(text[static_cast<std::size_t>(at - 1)])
        && U16_IS_TRAIL(text[static_cast<std::size_t>(at)]);
}

class StepCounter {
public:
    explicit StepCounter(const std::function<bool()>& isCancelled)
        : isCancelled_(isCancelled)
    {
    }

    // Counts one step; true when this step is a poll and the caller asked to stop.
    bool stepCancels()
    {
        ++steps_;
        return steps_ % pollInterval == 0 && isCancelled_ && isCancelled_();
    }

private:
    const std::function<bool()>& isCancelled_;
    std::int64_t steps_ = 0;
};

Result findLiteral(std::u16string_view pattern, std::u16string_view text, const SearchOptions& options,
    std::int64_t limit, const std::function<bool()>& isCancelled)
{
    const auto p = static_cast<std::int64_t>(pattern.size());
    const auto n = static_cast<std::int64_t>(text.size());
    if (p < 1 || n < p)
        return Result::empty;

    const std::u16string foldedPattern = options.caseSensitive ? std::u16string() : folded(pattern);
    const std::u16string_view needle = options.caseSensitive ? pattern : std::u16string_view(foldedPattern);
    // The searched units: the text itself, or its folding from `windowBegin` on.
    std::u16string window;
    std::int64_t windowBegin = 0;
    std::int64_t windowEnd = options.caseSensitive ? n : 0;
    // Where the next match is looked for: the first position from `start` on at which the needle
    // lies in the text, or -1.
    const auto next = [&](std::int64_t start) -> std::int64_t {
        if (options.caseSensitive) {
            const std::size_t found = text.find(needle, static_cast<std::size_t>(start));
            return found == std::u16string_view::npos ? -1 : static_cast<std::int64_t>(found);
        }
        while (start <= n - p) {
            // Matches starting in [windowBegin, windowEnd - p] lie whole in the window.
            if (start < windowBegin || start > windowEnd - p) {
                if (isCancelled && isCancelled())
                    return -1;
                // A window of its own for each start, reaching a match's length past it, never
                // cutting a surrogate pair (its folding depends on both units).
                windowBegin = start;
                if (splitsPair(text, windowBegin))
                    --windowBegin;
                windowEnd = std::min(n, start + foldWindow + p - 1);
                if (splitsPair(text, windowEnd))
                    ++windowEnd;
                fold(text.substr(static_cast<std::size_t>(windowBegin), static_cast<std::size_t>(windowEnd - windowBegin)),
                    window);
            }
            const std::size_t found = std::u16string_view(window).find(needle, static_cast<std::size_t>(start - windowBegin));
            if (found != std::u16string_view::npos) {
                const std::int64_t at = windowBegin + static_cast<std::int64_t>(found);
                if (at <= windowEnd - p)
                    return at;
            }
            // None starting here up to the window's last whole-match start: on from the one after.
            start = std::max(start, windowEnd - p + 1);
        }
        return -1;
    };

    Result result;
    StepCounter counter(isCancelled);
    bool limitReached = false;
    std::int64_t start = 0;
    while (n - p >= start) {
        if (counter.stepCancels())
            break;
        const std::int64_t at = next(start);
        if (at < 0)
            break;
        const bool rejected = options.wholeWord
            && ((at > 0 && isWordUnit(text[static_cast<std::size_t>(at - 1)]))
                || (at + p < n && isWordUnit(text[static_cast<std::size_t>(at + p)])));
        if (!rejected) {
            // Truncated only when a match beyond the limit really exists.
            if (limitReached) {
                result.isTruncated = true;
                break;
            }
            result.ranges.push_back({ at, p });
            limitReached = static_cast<std::int64_t>(result.ranges.size()) >= limit;
        }
        start = at + std::max<std::int64_t>(p, 1);
    }
    return result;
}

// The expression that `find` compiles for a regular-expression search.
icu::UnicodeString expression(std::u16string_view pattern, bool wholeWord)
{
    icu::UnicodeString result;
    if (wholeWord)
        result.append(u"\\b(?:");
    result.append(pattern.data(), static_cast<std::int32_t>(pattern.size()));
    if (wholeWord)
        result.append(u")\\b");
    return result;
}

std::unique_ptr<icu::RegexPattern> compile(std::u16string_view pattern, bool wholeWord, std::uint32_t flags)
{
    // ICU strings hold at most INT32_MAX code units.
    if (pattern.size() > static_cast<std::size_t>(INT32_MAX) - 16)
        return nullptr;
    UParseError parseError {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(expression(pattern, wholeWord), flags, parseError, status));
    if (U_FAILURE(status))
        return nullptr;
    return compiled;
}

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// Lets a single match that backtracks for a long time be stopped too.
UBool continueMatching(const void* context, int32_t)
{
    const auto& isCancelled = *static_cast<const std::function<bool()>*>(context);
    return !isCancelled();
}

Result findExpression(std::u16string_view pattern, std::u16string_view text, const SearchOptions& options,
    std::int64_t limit, const std::function<bool()>& isCancelled)
{
    std::uint32_t flags = UREGEX_MULTILINE;
    if (!options.caseSensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    const std::unique_ptr<icu::RegexPattern> compiled = compile(pattern, options.wholeWord, flags);
    if (!compiled)
        return Result::empty;

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> input(
        utext_openUChars(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    if (U_FAILURE(status) || !matcher)
        return Result::empty;
    matcher->reset(input.get());
    if (isCancelled)
        matcher->setMatchCallback(continueMatching, &isCancelled, status);
    if (U_FAILURE(status))
        return Result::empty;

    Result result;
    StepCounter counter(isCancelled);
    bool limitReached = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        if (counter.stepCancels())
            break;
        const std::int64_t start = matcher->start64(status);
        const std::int64_t end = matcher->end64(status);
        if (U_FAILURE(status))
            break;
        if (end - start < 1)
            continue;
        if (limitReached) {
            result.isTruncated = true;
            break;
        }
        result.ranges.push_back({ start, end - start });
        limitReached = static_cast<std::int64_t>(result.ranges.size()) >= limit;
    }
    return result;
}

} // namespace

Result TextSearch::find(std::u16string_view pattern, std::u16string_view text, const SearchOptions& options,
    std::int64_t limit, const std::function<bool()>& isCancelled)
{
    if (pattern.empty() || text.empty() || limit <= 0)
        return Result::empty;
    if (options.regularExpression)
        return findExpression(pattern, text, options, limit, isCancelled);
    return findLiteral(pattern, text, options, limit, isCancelled);
}

bool TextSearch::staysWithinLines(std::u16string_view pattern, const SearchOptions& options)
{
    return !options.regularExpression && pattern.find(u'\n') == std::u16string_view::npos;
}

bool TextSearch::isValidPattern(std::u16string_view pattern, const SearchOptions& options)
{
    if (!options.regularExpression || pattern.empty())
        return true;
    return compile(pattern, options.wholeWord, 0) != nullptr;
}

} // namespace tavlon
